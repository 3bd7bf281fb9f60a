return function()
  local n, count = 2000000, 0
  local flags = {}
  for i = 0, n do flags[i] = true end
  local i = 2
  while i * i <= n do
    if flags[i] then
      for j = i * i, n, i do flags[j] = false end
    end
    i = i + 1
  end
  for k = 2, n do
    if flags[k] then count = count + 1 end
  end
  return count
end
