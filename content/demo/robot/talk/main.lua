-- Joins the first channel of the server's list and says a line there; the
-- line must come back into the channel's tab as written.
local steps = kr.use("steps")
local line = "olá canal <b>{x}</b>"

local function heard(text)
    for n = 1, 200 do
        local t = steps.text("chat", "chat-line", n)
        if t == nil then return false end
        if t == text then return true end
    end
    return false
end

steps.run("talk", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.act("ask for the channels", function() return steps.click("chat", "chat-join") end),
    steps.waitFor("channel list", function() return steps.shown("chat", "chat-channel-list") end, 240,
        "no channel list"),
    steps.act("join the first channel", function() return steps.click("chat", "chat-channel", 1) end),
    steps.waitFor("channel tab", function() return steps.shown("chat", "chat-tab", 2) end, 240,
        "no tab for the channel"),
    steps.act("choose its tab", function() return steps.click("chat", "chat-tab", 2) end),
    steps.act("say a line", function()
        if not steps.typeInto("chat", "chat-input", line) then return false, "no chat input" end
        kr.robot.key("enter")
    end),
    steps.waitFor("line heard", function() return heard("Viajante: " .. line) end, 240,
        "the line did not come back as written")
))
