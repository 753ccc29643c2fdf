-- The second player of the trade scenario: waits for Viajante's offer, puts
-- the sword of slot 3 on the table and accepts.
local steps = kr.use("steps")
steps.run("trade-partner", steps.join(
    steps.waitFor("in the world", function() return steps.shown("people", "people-list") end, 300,
        "no people window"),
    steps.trade("Viajante", 3, true)
))
