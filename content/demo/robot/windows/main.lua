-- Windows closed by their title bar's close box (or by Escape) come back
-- with one press of their key or one click of their button.
local steps = kr.use("steps")

local function key(name) return function() kr.robot.key(name) end end
local function click(module, id) return function() return steps.click(module, id) end end

local closeBox = steps.closeBox

-- Each case: what, the window's module and id, how it is opened, how it is
-- closed.
local cases = {
    { "options", "options", "options", key("ctrl+o"), "close box" },
    { "options", "options", "options", click("options", "menu-options"), "close box" },
    { "options", "options", "options", key("ctrl+o"), "escape" },
    { "world map", "map", "map-world", key("ctrl+m"), "close box" },
    { "world map", "map", "map-world", click("map", "map-world-open"), "escape" },
    { "chat", "chat", "chat", key("ctrl+t"), "close box" },
    { "inventory", "inventory", "inventory", key("ctrl+i"), "close box" },
}

local list = {
    steps.waitFor("in the world", function() return steps.shown("options", "menu-options") end, 300,
        "no menu button"),
}
for _, c in ipairs(cases) do
    local what, module, id, open, way = c[1], c[2], c[3], c[4], c[5]
    local function shown() return steps.shown(module, id) end
    local close = way == "escape" and key("escape") or function() return closeBox(module, id) end
    list[#list + 1] = steps.act("open the " .. what, function()
        if not shown() then return open() end
    end)
    list[#list + 1] = steps.waitFor("the " .. what .. " shown", shown, 60, "the " .. what .. " did not open")
    list[#list + 1] = steps.act("close the " .. what .. " by " .. way, close)
    list[#list + 1] = steps.waitFor("the " .. what .. " closed", function() return not shown() end, 60,
        way .. " did not close the " .. what)
    list[#list + 1] = steps.act("one press for the " .. what, open)
    list[#list + 1] = steps.waitFor("the " .. what .. " back", shown, 60,
        "one press did not open the " .. what .. " again")
    -- Closed again, so that it lies over no window of the next case.
    list[#list + 1] = steps.act("put the " .. what .. " away", function() return closeBox(module, id) end)
    list[#list + 1] = steps.waitFor("the " .. what .. " away", function() return not shown() end, 60,
        "the close box did not close the " .. what)
end

steps.run("windows", list)
