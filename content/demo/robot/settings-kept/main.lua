-- After settings: the scale is still 150% and Ctrl+P opens the options.
local steps = kr.use("steps")
local label = "Abrir as opções"

steps.run("settings-kept", steps.join(
    steps.waitFor("in the world", function() return steps.shown("options", "menu-options") end, 300,
        "no menu button"),
    steps.waitFor("scale kept", function() return kr.ui.scale() == 1.5 end, 60,
        "the scale is not 150% after the restart"),
    steps.act("press Ctrl+P", function() kr.robot.key("ctrl+p") end),
    steps.waitFor("options opened by the key", function()
        return steps.shown("options", "options-page-keys")
    end, 120, "Ctrl+P did not open the options"),
    steps.waitFor("key kept", function()
        local row = steps.rowWith("options", "options-action", label)
        return row ~= nil and steps.text("options", "options-bind", row) == "Ctrl+P"
    end, 60, "the options do not show Ctrl+P")
))
