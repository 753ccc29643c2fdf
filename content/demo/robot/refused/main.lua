-- A wrong password is refused with a clear message on the login screen, and
-- the right one then logs in.
local steps = kr.use("steps")

steps.run("refused", steps.join(
    steps.waitFor("login screen", function() return steps.shown("login", "login-account") end, 300,
        "the login screen did not show"),
    steps.act("log in with a wrong password", function()
        if not steps.typeInto("login", "login-account", "demo") then return false, "no account field" end
        if not steps.typeInto("login", "login-password", "not-the-password") then return false, "no password field" end
        return steps.click("login", "login-enter")
    end),
    steps.waitFor("refused", function()
        local text = steps.text("login", "login-message") or ""
        return text:find("^Entrada recusada: ") ~= nil and steps.shown("login", "login-message")
    end, 300, "no refusal shown"),
    steps.login("demo", "demo-viajante", "Viajante")
))
