return function()
  local seed = 7
  local function next_random()
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    return (seed >> 1) & 0x3FFFFFFF
  end
  local n, sum = 50000, 0
  local nodes, order = {}, {}
  for i = 0, n - 1 do order[i] = i; nodes[i] = {} end
  for i = n - 1, 1, -1 do
    local k = next_random() % (i + 1)
    order[i], order[k] = order[k], order[i]
  end
  for i = 0, n - 1 do
    local at = nodes[order[i]]
    at.value = i * 3 + 1
    at.next = i + 1 < n and nodes[order[i + 1]] or nil
  end
  for round = 1, 40 do
    local at = nodes[order[0]]
    while at do
      sum = (sum + at.value) & 0x3FFFFFFF
      at = at.next
    end
  end
  return sum
end
