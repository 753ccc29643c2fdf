-- From the login screen to the HUD by gamepad alone: the right stick steers
-- the pointer onto the kept login and then onto the character, A presses.
local steps = kr.use("steps")

steps.run("pad-login", steps.join(
    steps.waitFor("kept login offered", function() return steps.shown("login", "login-again") end, 300,
        "no kept login on the login screen"),
    steps.act("connect the pad", function() kr.robot.pad("", 0, 0, 0, 0, 0, 0) end),
    steps.padHome(),
    steps.padTo("login", "login-again"),
    steps.padClick(),
    steps.waitFor("characters listed", function() return steps.shown("login", "characters-enter") end, 300,
        "the kept login did not list the characters"),
    steps.padTo("login", "characters-enter", 1),
    steps.padClick(),
    steps.waitFor("in the world", function()
        return steps.shown("hud", "hud-name") and steps.text("hud", "hud-name") == "Viajante"
    end, 600, "the HUD did not show Viajante")
))
