-- A line said while the connection is down is not lost: the chat tells so
-- and keeps it, and it goes once the link is back. The run drops the
-- connection 3 s into the world (run.args) and the link comes back a few
-- frames later, so Enter is pressed in the frame the link is lost (it is
-- read at the start of the next one).
local steps = kr.use("steps")
local line = "dito sem conexão"
local lost = false

kr.on("net.lost", function()
    lost = true
    kr.robot.key("enter")
end)

local function back()
    return (steps.text("hud", "hud-link") or ""):find("^De volta") ~= nil
end

steps.run("link", steps.join(
    steps.waitFor("in the world", function() return steps.shown("chat", "chat-input") end, 300, "no chat"),
    steps.act("write a line", function() return steps.typeInto("chat", "chat-input", line) end),
    steps.waitFor("the link lost", function() return lost end, 600, "the connection did not drop"),
    steps.pause(10),
    steps.act("capture the notice", function() kr.robot.capture("link-lost.krcp") end),
    steps.waitFor("the link back", back, 600, "the link did not come back"),
    steps.act("the line kept", function()
        if steps.text("chat", "chat-input") ~= line then return false, "the line left the input" end
        if steps.heard("Viajante: " .. line) then return false, "the line went while the link was down" end
    end),
    steps.act("say it again", function() kr.robot.key("enter") end),
    steps.waitFor("the line heard", function() return steps.heard("Viajante: " .. line) end, 240,
        "the line did not go once the link was back"),
    steps.act("the input empty", function()
        if steps.text("chat", "chat-input") ~= "" then return false, "the line stayed in the input" end
    end)
))
