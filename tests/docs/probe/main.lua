-- Logs every function of this module's kr table by its dotted name, once at
-- load and once on entering the world, and the data tables kr.data offers.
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

kr.log("tables " .. table.concat(kr.data.tables(), " "))
kr.log("at load: " .. names())
kr.on("game.enter", function() kr.log("in the world: " .. names()) end)
