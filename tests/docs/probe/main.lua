-- Logs every function of this module's kr table by its dotted name, once at
-- load and once on entering the world, the data tables kr.data offers, and
-- the client's own options as kr.options.list gives them.
local function names()
  local seen, list = {}, {}
  local function walk(t, prefix)
    if seen[t] then return end
    seen[t] = true
    for k, v in pairs(t) do
      local name = prefix .. tostring(k)
      if type(v) == "function" then
        list[#list + 1] = name
      elseif type(v) == "table" then
        walk(v, name .. ".")
      end
    end
  end
  walk(kr, "kr.")
  table.sort(list)
  return table.concat(list, " ")
end

-- Each client option as name:type:default:values, the values its choices
-- joined by "|", or a number's "min..max/step".
local function clientOptions()
  local list = {}
  for _, o in ipairs(kr.options.list()) do
    if o.group == "client" then
      local values = {}
      for _, c in ipairs(o.choices or {}) do values[#values + 1] = tostring(c.value) end
      local range = o.min and (o.min .. ".." .. o.max .. "/" .. o.step) or table.concat(values, "|")
      list[#list + 1] = o.key .. ":" .. o.type .. ":" .. tostring(o.default) .. ":" .. range
    end
  end
  return table.concat(list, " ")
end

kr.log("tables " .. table.concat(kr.data.tables(), " "))
kr.log("client options " .. clientOptions())
kr.log("at load: " .. names())
kr.on("game.enter", function() kr.log("in the world: " .. names()) end)
