-- Checks of the host's Lua snippets, run twice: by the standalone lua5.4
-- (argument: the snippets folder) and inside the host's engine (the global
-- S holds the host's compiled snippets). Fails with the first broken check.
local S = S
if not S then
  local dir = assert(arg and arg[1], "usage: lua5.4 snippets_check.lua SNIPPETS_FOLDER")
  S = {}
  for _, name in ipairs({ "proxy", "copy", "exports_view", "refill", "settings", "memory", "raw_guard" }) do
    S[name] = dofile(dir .. "/" .. name .. ".lua")
  end
end

local function check(ok, what)
  if not ok then error("check failed: " .. what, 2) end
end

local function fails(f, text)
  local ok, err = pcall(f)
  check(not ok, "an error: " .. text)
  check(string.find(tostring(err), text, 1, true), text .. " in: " .. tostring(err))
end

-- The data proxy.
do
  local changes = 0
  local a, b = { name = "a" }, { name = "b" }
  local data = { items = { a, b }, n = 1, words = { "x", "y", "z" } }
  local p = S.proxy(data, function() changes = changes + 1 end)
  p.n = 1
  check(changes == 0, "an equal write calls nothing")
  p.n = 2
  check(changes == 1 and data.n == 2, "a write goes through once")
  local pa, pb = p.items[1], p.items[2]
  check(p.items[1] == pa and pa.name == "a", "one proxy per table")
  p.items[1], p.items[2] = pb, pa
  check(rawequal(data.items[1], b) and rawequal(data.items[2], a), "a swap stores the tables")
  check(p.items[1] == pb and p.items[2] == pa, "the same proxies after the swap")
  check(#p.items == 2 and #p.words == 3, "length")
  local seen = {}
  for i, item in ipairs(p.items) do seen[i] = item.name end
  check(table.concat(seen) == "ba", "ipairs")
  local keys = 0
  for k, v in pairs(p) do
    keys = keys + 1
    if k == "items" then check(v == p.items, "pairs wraps tables") end
  end
  check(keys == 3, "pairs walks the data")
  table.insert(p.items, { name = "c" })
  check(data.items[3].name == "c" and getmetatable(data.items[3]) == nil, "table.insert")
  table.sort(p.items, function(x, y) return x.name < y.name end)
  check(data.items[1].name == "a" and data.items[3].name == "c", "table.sort")
  check(getmetatable(data.items[1]) == nil, "sort stores plain tables")
  check(table.concat(p.words, ",") == "x,y,z", "table.concat")
  if collectgarbage then
    local probe = setmetatable({}, { __mode = "k" })
    do
      local dropped = { name = "gone" }
      data.extra = dropped
      probe[dropped] = true
      probe[p.extra] = true
      data.extra = nil
    end
    collectgarbage()
    collectgarbage()
    check(next(probe) == nil, "the caches let tables go")
  end
end

-- The bounded deep copy.
do
  local deep = {}
  local t = deep
  for i = 1, 8 do
    t.level = i
    t.next = {}
    t = t.next
  end
  local c = S.copy(deep)
  check(c.next.next.next.next.next.level == 6, "six levels")
  check(c.next.next.next.next.next.next == nil, "no seventh")
  local mixed = { f = print, [true] = 1, [2] = "two", s = "x", b = false }
  local m = S.copy(mixed)
  check(m.f == nil and m[true] == nil and m[2] == "two" and m.s == "x" and m.b == false, "kinds")
  local cycle = {}
  cycle.self = cycle
  local cc = S.copy(cycle)
  check(cc.self.self.self.self.self and cc.self.self.self.self.self.self == nil, "a cycle ends")
  check(getmetatable(S.copy(setmetatable({}, {}))) == nil, "no metatables")
end

-- The exports view and the guarded rawset.
do
  local box = { current = { greet = function() return "hi" end, list = { 1, 2, 3 }, nested = { x = 1 } } }
  local view = S.exports_view(box, "a")
  check(type(view) == "table" and view.greet() == "hi", "reads")
  check(getmetatable(view) == false and getmetatable(view.nested) == false, "hidden metatables")
  check(view.nested == view.nested, "one wrapper per table")
  check(#view.list == 3, "length of a wrapped table")
  local sum = 0
  for _, v in ipairs(view.list) do sum = sum + v end
  check(sum == 6, "ipairs")
  fails(function() view.x = 1 end, "the exports of module 'a' cannot be written ('x')")
  fails(function() view.nested.y = 1 end, "the exports of module 'a' cannot be written ('y')")
  fails(function() S.raw_guard(view, "greet", 1) end, "the exports of module 'a' cannot be written ('greet')")
  fails(function() S.raw_guard(view.nested, "x", 2) end, "cannot be written ('x')")
  check(rawget(view, "greet") == nil and view.nested.x == 1, "nothing written")
  local plain = {}
  check(S.raw_guard(plain, "k", 1) == plain and plain.k == 1, "other tables take raw writes")
  box.current = { z = 5 }
  check(view.z == 5 and view.greet == nil, "the view follows the box")
  box.current = nil
  check(view.z == nil and #view == 0 and next({}) == nil, "an empty box")
  for _ in pairs(view) do check(false, "nothing to walk") end
end

-- The refill of an old data table.
do
  local old = { a = 1, t = { x = 1 } }
  check(S.refill(old, { a = 2, b = 3, t = { y = 2 } }) == old, "returns the old table")
  check(old.a == 1 and old.b == 3 and old.t.x == 1 and old.t.y == 2, "fills what is missing")
  check(S.refill(old, old) == old, "the same table")
end

-- The kr.settings wrapper.
do
  local declared, values = {}, {}
  local function declare(group, name, default)
    if name == "bad" then return false, "'bad' is refused" end
    declared[#declared + 1] = group .. "." .. name
    values[name] = default
    return true
  end
  local function get(_, name) return values[name] end
  local function set(_, name, v)
    if type(v) ~= type(values[name]) then return false, "wrong kind for " .. name end
    values[name] = v
    return true
  end
  local function keys() local k = {} for n in pairs(values) do k[#k + 1] = n end table.sort(k) return k end
  local settings = S.settings(declare, get, set, keys)
  fails(function() settings(5, {}) end, "kr.settings(group, { name = default, ... })")
  fails(function() settings("g", { [1] = true }) end, "kr.settings: option names are text")
  local t = settings("g", { zoom = 2, name = { default = "x" } })
  check(table.concat(declared, " ") == "g.name g.zoom", "declared in name order")
  check(t.zoom == 2 and t.name == "x", "reads")
  t.zoom = 3
  check(values.zoom == 3, "writes")
  fails(function() t.zoom = "big" end, "wrong kind for zoom")
  local walked = {}
  for k, v in pairs(t) do walked[#walked + 1] = k .. "=" .. tostring(v) end
  check(table.concat(walked, " ") == "name=x zoom=3", "walks keys")
  fails(function() settings("g", { bad = 1 }) end, "kr.settings: 'bad' is refused")
  check(getmetatable(t) == false, "protected")
  local late = S.settings(function() end, get, set, keys)
  check(select("#", late("g", { zoom = 1 })) == 0, "a late declare: nothing returned")
end

-- The memory estimate.
do
  local env = {}
  for _, n in ipairs({ "kr", "_G", "string", "table", "math", "utf8", "coroutine", "assert", "error",
    "ipairs", "next", "pairs", "pcall", "xpcall", "select", "tostring", "tonumber", "type", "rawequal",
    "rawget", "rawset", "rawlen", "setmetatable", "getmetatable", "print" }) do
    env[n] = _G[n] or {}
  end
  check(S.memory(env) == 56, "standard names only")
  env.mine = "abc"
  check(S.memory(env) == 56 + 32 + (25 + 4) + (25 + 3), "a text field")
  local shared = {}
  check(S.memory({ a = shared, b = shared }) == 56 + 2 * 32 + 2 * 26 + 56, "shared tables once")
end

print("snippets: all checks passed")
