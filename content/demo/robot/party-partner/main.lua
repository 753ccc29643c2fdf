-- The second player of the party scenario: joins Viajante's party, takes
-- the lead and sees the party end when Viajante leaves.
local steps = kr.use("steps")

steps.run("party-partner", steps.join(
    steps.waitFor("invited", function() return steps.shown("people", "party-join") end, 900,
        "no invitation arrived"),
    steps.act("join", function() return steps.click("people", "party-join") end),
    steps.waitFor("in the party", function() return steps.rowWith("people", "party-name", "Viajante") ~= nil end,
        300, "not in Viajante's party"),
    steps.waitFor("leads", function()
        local n = steps.rowWith("people", "party-name", "Segunda")
        return n ~= nil and steps.text("people", "party-role", n) == "líder"
    end, 900, "the lead did not come"),
    steps.waitFor("party ended", function() return not steps.shown("people", "party-leave") end, 900,
        "the party did not end")
))
