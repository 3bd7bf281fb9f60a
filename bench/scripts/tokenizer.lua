local function is_name_char(c)
  return c == 95 or (c >= 97 and c <= 122) or (c >= 65 and c <= 90) or (c >= 48 and c <= 57)
end
return function()
  local line = "int x1 = 42 + foo(bar, 7); // note\n\twhile (y2 >= 10) y2 = y2 - 3;\n/* a * block */ s = \"a b\";\n"
  local text = string.rep(line, 3000)
  local byte = string.byte
  local state, names, numbers, operators, comments, strings = 0, 0, 0, 0, 0, 0
  local i, total = 1, #text
  while i <= total do
    local c = byte(text, i)
    if state == 0 then
      if c == 32 or c == 9 or c == 10 then
      elseif c == 47 then state = 4
      elseif c == 34 then state = 7
      elseif c >= 48 and c <= 57 then state = 2; numbers = numbers + 1
      elseif is_name_char(c) then state = 1; names = names + 1
      else operators = operators + 1 end
    elseif state == 1 then
      if not is_name_char(c) then state = 0; i = i - 1 end
    elseif state == 2 then
      if c < 48 or c > 57 then state = 0; i = i - 1 end
    elseif state == 4 then
      if c == 47 then state = 5; comments = comments + 1
      elseif c == 42 then state = 6; comments = comments + 1
      else operators = operators + 1; state = 0; i = i - 1 end
    elseif state == 5 then
      if c == 10 then state = 0 end
    elseif state == 6 then
      if c == 42 then state = 8 end
    elseif state == 8 then
      if c == 47 then state = 0 elseif c ~= 42 then state = 6 end
    elseif state == 7 then
      if c == 34 then state = 0; strings = strings + 1 end
    end
    i = i + 1
  end
  return ((((names * 31 + numbers) * 31 + operators) * 31 + comments) * 31 + strings) & 0x3FFFFFFF
end
