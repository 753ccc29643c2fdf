-- Fills an old data table with what a fresh one has and it lacks, nested
-- tables merged the same way to sixteen levels; raw reads and writes.
local function fill(o, f, depth)
  if depth > 16 then return end
  for k, v in next, f do
    local mine = rawget(o, k)
    if mine == nil then
      rawset(o, k, v)
    elseif type(mine) == "table" and type(v) == "table" then
      fill(mine, v, depth + 1)
    end
  end
end

return function(old, fresh)
  if type(fresh) == "table" and not rawequal(fresh, old) then fill(old, fresh, 1) end
  return old
end
