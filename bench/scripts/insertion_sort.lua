return function()
  local seed = 1
  local function next_random()
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    return (seed >> 1) & 0x3FFFFFFF
  end
  local n, check, a = 3000, 0, {}
  for i = 0, n - 1 do a[i] = next_random() end
  for i = 1, n - 1 do
    local v, j = a[i], i - 1
    while j >= 0 and a[j] > v do
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
  end
  for i = 0, n - 1 do check = (check * 31 + a[i]) & 0x3FFFFFFF end
  return check
end
