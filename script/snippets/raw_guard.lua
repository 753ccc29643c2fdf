-- The rawset of module environments: the tables that readOnly lists (export
-- views and their wrappers) refuse raw writes as they refuse plain ones.
local raw = rawset
return function(t, k, v)
  local name = readOnly[t]
  if name then
    error("the exports of module '" .. name .. "' cannot be written ('" .. tostring(k) .. "')", 2)
  end
  return raw(t, k, v)
end
