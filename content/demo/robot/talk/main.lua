-- Joins the first channel of the server's list and says a line there; the
-- line must come back into the channel's tab as written.
local steps = kr.use("steps")
local line = "olá canal <b>{x}</b>"

steps.run("talk", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.act("ask for the channels", function() return steps.click("chat", "chat-join") end),
    steps.waitFor("channel list", function() return steps.shown("chat", "chat-channel-list") end, 240,
        "no channel list"),
    steps.act("join the first channel", function() return steps.click("chat", "chat-channel", 1) end),
    steps.waitFor("channel tab", function() return steps.shown("chat", "chat-tab", 2) end, 240,
        "no tab for the channel"),
    steps.act("choose its tab", function() return steps.click("chat", "chat-tab", 2) end),
    steps.act("say a line", function() return steps.say(line) end),
    steps.waitFor("line heard", function() return steps.heard("Viajante: " .. line) end, 240,
        "the line did not come back as written")
))
