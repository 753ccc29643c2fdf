-- Logs in through the screens with "remember me" checked, so that the next
-- start offers the kept login (pad-login plays it by gamepad).
local steps = kr.use("steps")
local login = steps.login("demo", "demo-viajante", "Viajante")
table.insert(login, 2, steps.act("remember me", function() return steps.click("login", "login-keep") end))
steps.run("remember", login)
