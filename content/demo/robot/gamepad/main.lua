-- The gamepad alone: the left stick walks two tiles east, the d-pad one
-- tile south; the position is read off the HUD.
local steps = kr.use("steps")
local startX, startY

local function position()
    local x, y = string.match(steps.text("hud", "hud-position") or "", "(%d+), (%d+), %d+")
    return tonumber(x), tonumber(y)
end

steps.run("gamepad", steps.join(
    steps.waitFor("in the world", function()
        startX, startY = position()
        return startX ~= nil
    end, 300, "the HUD shows no position"),
    steps.act("connect the pad", function() kr.robot.pad("", 0, 0, 0, 0, 0, 0) end),
    steps.pause(5),
    steps.act("push the left stick east", function() kr.robot.pad("", 1, 0, 0, 0, 0, 0) end),
    steps.waitFor("walked east by the stick", function()
        local x = position()
        if x and x >= startX + 2 then
            kr.robot.pad("", 0, 0, 0, 0, 0, 0)
            return true
        end
    end, 300, "the stick did not walk two tiles east"),
    steps.pause(30),
    steps.act("hold the d-pad down", function()
        startX, startY = position()
        kr.robot.pad("down", 0, 0, 0, 0, 0, 0)
    end),
    steps.waitFor("walked south by the d-pad", function()
        local x, y = position()
        if y and y >= startY + 1 then
            kr.robot.pad("", 0, 0, 0, 0, 0, 0)
            return true
        end
    end, 300, "the d-pad did not walk south")
))
