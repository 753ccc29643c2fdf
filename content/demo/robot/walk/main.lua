-- Walks two tiles east by the arrow key, then back two tiles west by a click
-- on the map (the tiles south of the start hold a guard), reading the
-- position off the HUD.
local steps = kr.use("steps")

local function position()
    local x, y, z = string.match(steps.text("hud", "hud-position") or "", "(%d+), (%d+), (%d+)")
    return tonumber(x), tonumber(y), tonumber(z)
end

local startX, startY
local tile = 64 -- 32 pixels at the map's zoom of 2

steps.run("walk", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.act("note the start", function()
        startX, startY = position()
        if not startX then return false, "the HUD shows no position" end
    end),
    steps.act("hold the right arrow", function() kr.robot.hold("right", true) end),
    steps.waitFor("walked east by key", function()
        local x = position()
        if x and x >= startX + 2 then
            kr.robot.hold("right", false)
            return true
        end
    end, 240, "the position did not move two tiles east"),
    steps.pause(30),
    steps.act("click two tiles west", function()
        local x, y = position()
        startX, startY = x, y
        local screen = kr.ui.screen()
        kr.robot.click(screen.w // 2 - 2 * tile, screen.h // 2)
    end),
    steps.waitFor("walked west by click", function()
        local x, y = position()
        return x == startX - 2 and y == startY
    end, 300, "the click did not walk two tiles west")
))
