-- The data proxy: a table that reads and writes through to a data table and
-- calls changed() when a write changes a value. One proxy per table, kept in
-- weak caches; a proxy written into the data is stored as its table.
return function(data, changed)
  local proxyOf = setmetatable({}, { __mode = "k" })
  local tableOf = setmetatable({}, { __mode = "k" })
  local wrap
  wrap = function(t)
    local p = proxyOf[t]
    if p then return p end
    p = setmetatable({}, {
      __index = function(_, k)
        local v = t[k]
        if type(v) == "table" then return wrap(v) end
        return v
      end,
      __newindex = function(_, k, v)
        if type(v) == "table" then v = tableOf[v] or v end
        if t[k] ~= v then
          t[k] = v
          changed()
        end
      end,
      __len = function() return #t end,
      __pairs = function()
        return function(_, k)
          local nk, nv = next(t, k)
          if type(nv) == "table" then nv = wrap(nv) end
          return nk, nv
        end, nil, nil
      end,
    })
    proxyOf[t] = p
    tableOf[p] = t
    return p
  end
  return wrap(data)
end
