-- Trades the apples of slot 4 for the sword of the second player (the
-- partner scenario trade-partner, who accepts).
local steps = kr.use("steps")
steps.run("trade", steps.join(
    steps.waitFor("in the world", function() return steps.shown("people", "people-list") end, 300,
        "no people window"),
    steps.trade("Segunda", 4, false)
))
