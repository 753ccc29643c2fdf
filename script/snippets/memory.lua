-- An estimate of the bytes a module holds: every table, text and function
-- reachable from its environment, data table and exports, counted once
-- (56 a table, 32 a pair, 25 plus the length a text, 40 a function). The
-- standard names at the top of the environment are left out.
local standard = {}
for _, name in ipairs({ "kr", "_G", "string", "table", "math", "utf8", "coroutine", "assert",
  "error", "ipairs", "next", "pairs", "pcall", "xpcall", "select", "tostring", "tonumber", "type",
  "rawequal", "rawget", "rawset", "rawlen", "setmetatable", "getmetatable", "print" }) do
  standard[name] = true
end

return function(env, data, exports)
  local stack, top, seen, total = {}, 0, {}, 0
  local function push(v)
    top = top + 1
    stack[top] = v
  end
  if env ~= nil then push(env) end
  if data ~= nil then push(data) end
  if exports ~= nil then push(exports) end
  while top > 0 do
    local v = stack[top]
    stack[top] = nil
    top = top - 1
    local kind = type(v)
    if kind == "table" then
      if not seen[v] then
        seen[v] = true
        total = total + 56
        local top_level = rawequal(v, env)
        for k, x in next, v do
          if not (top_level and standard[k]) then
            total = total + 32
            push(k)
            push(x)
          end
        end
        local meta = getmetatable(v)
        if type(meta) == "table" then push(meta) end
      end
    elseif kind == "string" or kind == "function" then
      if not seen[v] then
        seen[v] = true
        total = total + (kind == "string" and 25 + #v or 40)
      end
    end
  end
  return total
end
