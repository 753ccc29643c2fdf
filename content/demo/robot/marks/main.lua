-- Minimap marks: "Marcar aqui" marks the player's tile, a click on the
-- minimap beside the player marks that place and a second click there takes
-- that mark away again; the count below the map follows.
local steps = kr.use("steps")

local function marks() return steps.text("map", "map-marks") end

local function clickMini(dx)
    return function()
        local r = kr.robot.rect("map", "map-mini")
        if not r then return false, "no minimap" end
        kr.robot.click(r.x + r.w // 2 + dx, r.y + r.h // 2)
    end
end

local function counted(name, text)
    return steps.waitFor(name, function() return marks() == text end, 120,
        "the map does not show '" .. text .. "'")
end

steps.run("marks", steps.join(
    steps.waitFor("minimap shown", function() return steps.shown("map", "map-mini") end, 300, "no minimap"),
    counted("no marks", ""),
    steps.act("mark here", function() return steps.click("map", "map-mark") end),
    counted("one mark", "1 marca"),
    steps.act("click east of the player", clickMini(40)),
    counted("marked there", "2 marcas"),
    steps.act("click the new mark", clickMini(40)),
    counted("new mark taken away", "1 marca")
))
