-- The read-only view of a module's exports: it reads box.current at every
-- access, wraps nested tables in read-only wrappers (one per table, cached
-- weakly) and refuses every write. Views and wrappers are listed in
-- readOnly, which the modules' rawset consults.
readOnly = setmetatable({}, { __mode = "k" })

local function refuse(name, key)
  error("the exports of module '" .. name .. "' cannot be written ('" .. tostring(key) .. "')", 3)
end

return function(box, name)
  local wrappers = setmetatable({}, { __mode = "k" })
  local wrap
  local function pairsOf(t)
    return function(_, k)
      local nk, nv = next(t, k)
      if type(nv) == "table" then nv = wrap(nv) end
      return nk, nv
    end, nil, nil
  end
  wrap = function(t)
    local w = wrappers[t]
    if w then return w end
    w = setmetatable({}, {
      __index = function(_, k)
        local v = t[k]
        if type(v) == "table" then return wrap(v) end
        return v
      end,
      __newindex = function(_, k) refuse(name, k) end,
      __len = function() return #t end,
      __pairs = function() return pairsOf(t) end,
      __metatable = false,
    })
    wrappers[t] = w
    readOnly[w] = name
    return w
  end
  local view = setmetatable({}, {
    __index = function(_, k)
      local current = box.current
      if current == nil then return nil end
      local v = current[k]
      if type(v) == "table" then return wrap(v) end
      return v
    end,
    __newindex = function(_, k) refuse(name, k) end,
    __len = function()
      local current = box.current
      if current == nil then return 0 end
      return #current
    end,
    __pairs = function() return pairsOf(box.current or {}) end,
    __metatable = false,
  })
  readOnly[view] = name
  return view
end
