-- The second player of the whisper scenario: opens a private talk with
-- Viajante from the people window and says a line full of markup and
-- binding syntax, then waits for the answer.
local steps = kr.use("steps")
local seen = {}

steps.run("whisper-partner", steps.join(
    steps.waitForPerson("Viajante", seen),
    steps.retry("private tab", function() return steps.click("people", "people-talk", seen.row) end, function()
        return steps.rowWith("chat", "chat-tab", "Viajante") ~= nil and steps.shown("chat", "chat-input")
    end, 240, "no private tab"),
    steps.act("whisper", function() return steps.say("<b>oi</b> {name} {{x}} [color=red]") end),
    steps.waitFor("answer heard", function() return steps.heard("Viajante: olá, Segunda") end, 900,
        "no answer from Viajante")
))
