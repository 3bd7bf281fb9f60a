local function quicksort(a, lo, hi)
  while lo < hi do
    local pivot = a[(lo + hi) >> 1]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(a, lo, j)
      lo = i
    else
      quicksort(a, i, hi)
      hi = j
    end
  end
end
return function()
  local seed = 1
  local function next_random()
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    return (seed >> 1) & 0x3FFFFFFF
  end
  local n, check, a = 100000, 0, {}
  for i = 0, n - 1 do a[i] = next_random() end
  quicksort(a, 0, n - 1)
  for i = 0, n - 1 do check = (check * 31 + a[i]) & 0x3FFFFFFF end
  return check
end
