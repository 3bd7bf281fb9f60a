return function()
  local total = 0
  for y = 0, 119 do
    local ci = y * 0.02 - 1.2
    for x = 0, 159 do
      local cr = x * 0.01875 - 2.1
      local zr, zi, k = 0.0, 0.0, 0
      while k < 64 do
        if zr * zr + zi * zi > 4.0 then break end
        zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
        k = k + 1
      end
      total = total + k
    end
  end
  return total
end
