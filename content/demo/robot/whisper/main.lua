-- A private line from the second player (whisper-partner) holding markup
-- and binding syntax shows exactly as written in its own tab; the answer
-- goes back privately.
local steps = kr.use("steps")
local line = "Segunda: <b>oi</b> {name} {{x}} [color=red]"

steps.run("whisper", steps.join(
    steps.waitFor("private tab", function() return steps.rowWith("chat", "chat-tab", "Segunda") ~= nil end,
        900, "no private line arrived"),
    steps.act("choose the tab", function()
        return steps.click("chat", "chat-tab", steps.rowWith("chat", "chat-tab", "Segunda"))
    end),
    steps.waitFor("line shown as written", function() return steps.heard(line) end, 120,
        "the private line is not shown as written"),
    steps.act("answer", function() return steps.say("olá, Segunda") end),
    steps.waitFor("answer shown", function() return steps.heard("Viajante: olá, Segunda") end, 120,
        "the answer is not in the tab"),
    steps.pause(120)
))
