-- Sets the interface scale to 150% and binds the options window to Ctrl+P
-- through the options screen; settings-kept finds both after a restart.
local steps = kr.use("steps")
local label = "Abrir as opções"
local row

steps.run("settings", steps.join(
    steps.waitFor("in the world", function() return steps.shown("options", "menu-options") end, 300,
        "no menu button"),
    steps.act("open the options", function() return steps.click("options", "menu-options") end),
    steps.waitFor("options shown", function() return steps.shown("options", "options-page-view") end),
    steps.act("show the interface page", function() return steps.click("options", "options-page-view") end),
    steps.waitFor("scales shown", function() return steps.text("options", "options-scale", 3) == "150%" end),
    steps.act("choose 150%", function() return steps.click("options", "options-scale", 3) end),
    steps.waitFor("scale 1.5", function() return kr.ui.scale() == 1.5 end, 120, "the scale did not change"),
    steps.act("show the keys page", function() return steps.click("options", "options-page-keys") end),
    steps.waitFor("the action listed", function()
        row = steps.rowWith("options", "options-action", label)
        return row ~= nil
    end, 120, "no row for " .. label),
    steps.act("ask for a new key", function() return steps.click("options", "options-bind", row) end),
    steps.pause(2),
    steps.act("press Ctrl+P", function() kr.robot.key("ctrl+p") end),
    steps.waitFor("bound to Ctrl+P", function()
        return steps.text("options", "options-bind", row) == "Ctrl+P"
    end, 120, "the key did not change"),
    -- The options file is written at most once a second.
    steps.pause(120)
))
