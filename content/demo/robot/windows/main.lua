-- Windows closed by their title bar's close box come back with one press:
-- the options by their key and by their button, the world map by its key.
local steps = kr.use("steps")

-- Clicks the close box at the right end of a window's title bar.
local function closeBox(module, id)
    local r = kr.robot.rect(module, id)
    if not r then return false, "no window " .. id end
    local scale = kr.ui.scale()
    kr.robot.click(r.x + r.w - 12 * scale, r.y + 10 * scale)
end

-- Opens a window, closes it by its close box, and opens it again with one
-- press (a function), each step waiting for what it did to show.
local function closeAndOpen(what, module, id, open)
    local function shown() return steps.shown(module, id) end
    return {
        steps.act("open the " .. what, open),
        steps.waitFor("the " .. what .. " shown", shown, 60, "the " .. what .. " did not open"),
        steps.act("close the " .. what .. " by its close box", function() return closeBox(module, id) end),
        steps.waitFor("the " .. what .. " closed", function() return not shown() end, 60,
            "the close box did not close the " .. what),
        steps.act("one press for the " .. what, open),
        steps.waitFor("the " .. what .. " back", shown, 60, "one press did not open the " .. what .. " again"),
    }
end

local function key(name) return function() kr.robot.key(name) end end

steps.run("windows", steps.join(
    steps.waitFor("in the world", function() return steps.shown("options", "menu-options") end, 300,
        "no menu button"),
    closeAndOpen("options", "options", "options", key("ctrl+o")),
    steps.act("close the options", function() return steps.click("options", "options-close") end),
    steps.pause(3),
    closeAndOpen("options", "options", "options", function() return steps.click("options", "menu-options") end),
    closeAndOpen("world map", "map", "map-world", key("ctrl+m"))
))
