-- Makes the kr.settings function from four natives: it declares a group's
-- options in byte order of their names and returns a table that reads,
-- writes and walks the group's values through get, set and keys. A late
-- call (the module has unloaded) declares nothing: declare answers nothing,
-- and kr.settings then returns nothing.
return function(declare, get, set, keys)
  return function(group, options)
    if type(group) ~= "string" or type(options) ~= "table" then
      error("kr.settings(group, { name = default, ... })", 2)
    end
    local names = {}
    for k in pairs(options) do
      if type(k) ~= "string" then error("kr.settings: option names are text", 2) end
      names[#names + 1] = k
    end
    table.sort(names)
    for _, name in ipairs(names) do
      local given = options[name]
      local ok, reason
      if type(given) == "table" then
        ok, reason = declare(group, name, given.default, given)
      else
        ok, reason = declare(group, name, given)
      end
      if ok == nil then return end
      if not ok then error("kr.settings: " .. tostring(reason), 2) end
    end
    return setmetatable({}, {
      __index = function(_, k) return get(group, k) end,
      __newindex = function(_, k, v)
        local ok, reason = set(group, k, v)
        if not ok then error(reason, 2) end
      end,
      __pairs = function()
        local list, i = keys(group), 0
        return function()
          i = i + 1
          local name = list[i]
          if name == nil then return nil end
          return name, get(group, name)
        end, nil, nil
      end,
      __metatable = false,
    })
  end
end
