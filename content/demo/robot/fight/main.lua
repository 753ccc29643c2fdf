-- Attacks the guard two tiles south-east of the start with a right click:
-- the HUD shows the target, and the mana the strike spends.
local steps = kr.use("steps")
local tile = 64 -- 32 pixels at the map's zoom of 2
local before

local function mana()
    return tonumber(string.match(steps.text("hud", "hud-mana-text") or "", "^(%d+)/"))
end

steps.run("fight", steps.join(
    steps.waitFor("mana shown", function()
        before = mana()
        return before ~= nil and before > 0
    end, 300, "the HUD shows no mana"),
    steps.act("right click the guard", function()
        local screen = kr.ui.screen()
        kr.robot.rightClick(screen.w // 2 + 2 * tile, screen.h // 2 + 2 * tile)
    end),
    steps.waitFor("guard targeted", function()
        return steps.shown("hud", "hud-target-name") and steps.text("hud", "hud-target-name") == "Guard"
    end, 300, "the HUD shows no target"),
    steps.waitFor("mana spent", function()
        local now = mana()
        return now ~= nil and now < before
    end, 300, "the strike spent no mana")
))
