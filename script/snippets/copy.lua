-- A bounded deep copy: six levels of tables at most, text and number keys
-- only, numbers, texts and booleans kept, everything else dropped.
local function copy(x, depth)
  local kind = type(x)
  if kind == "table" then
    if depth > 6 then return nil end
    local out = {}
    for k, v in pairs(x) do
      local keyKind = type(k)
      if keyKind == "string" or keyKind == "number" then
        local c = copy(v, depth + 1)
        if c ~= nil then out[k] = c end
      end
    end
    return out
  elseif kind == "number" or kind == "string" or kind == "boolean" then
    return x
  end
  return nil
end
return function(value) return copy(value, 1) end
