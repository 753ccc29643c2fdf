-- Invites the second player (party-partner, who joins), hands her the lead,
-- shares experience and leaves the party, which then ends.
local steps = kr.use("steps")
local seen = {}

steps.run("party", steps.join(
    steps.waitForPerson("Segunda", seen, 600),
    steps.act("invite Segunda", function() return steps.click("people", "people-invite", seen.row) end),
    steps.waitFor("Segunda joined", function() return steps.rowWith("people", "party-name", "Segunda") ~= nil end,
        900, "Segunda did not join"),
    steps.act("hand her the lead", function() return steps.click("people", "party-lead", 1) end),
    steps.waitFor("Segunda leads", function()
        local n = steps.rowWith("people", "party-name", "Segunda")
        return n ~= nil and steps.text("people", "party-role", n) == "líder"
    end, 300, "the lead did not pass"),
    steps.act("share experience", function() return steps.click("people", "party-share") end),
    steps.act("leave the party", function() return steps.click("people", "party-leave") end),
    steps.waitFor("out of the party", function() return not steps.shown("people", "party-leave") end, 300,
        "still in the party")
))
