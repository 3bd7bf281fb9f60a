return function()
  local parts = {}
  for i = 0, 19999 do parts[#parts + 1] = string.format("%d:%d;", i, i * 7) end
  local text = table.concat(parts)
  local pieces, sevens = 0, 0
  local at = string.find(text, ";", 1, true)
  while at do
    pieces = pieces + 1
    at = string.find(text, ";", at + 1, true)
  end
  at = string.find(text, "77", 1, true)
  while at do
    sevens = sevens + 1
    at = string.find(text, "77", at + 1, true)
  end
  return #text * 3 + pieces * 5 + sevens
end
