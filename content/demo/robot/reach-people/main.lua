-- The people and party screens by the focus walk alone, beside the second
-- player (party-partner, who joins when invited): every control of them
-- reached by the keyboard and by the pad; the invitation is sent by Enter,
-- the lead handed over by the pad's A and the party left by Enter.
local steps = kr.use("steps")

local screens = {
    people = { { "people", "people-offer", "all" }, { "people", "people-talk", "all" },
               { "people", "people-invite", "all" } },
    party = { { "people", "party-lead", "all" }, { "people", "party-share" }, { "people", "party-leave" } },
}
local seen = {}

steps.run("reach-people", steps.join(
    steps.waitForPerson("Segunda", seen, 600),
    steps.act("connect the pad", function() kr.robot.pad("", 0, 0, 0, 0, 0, 0) end),
    steps.pause(3),
    steps.focusWalk("keyboard", screens, { "people" }),
    steps.focusWalk("pad", screens, { "people" }),
    steps.focusTo("keyboard", "people", "people-invite", function() return seen.row end),
    steps.focusPress("keyboard"),
    steps.waitFor("Segunda joined", function() return steps.rowWith("people", "party-name", "Segunda") ~= nil end,
        900, "Enter on the invite button did not bring Segunda into the party"),
    steps.focusWalk("keyboard", screens, { "people", "party" }),
    steps.focusWalk("pad", screens, { "people", "party" }),
    steps.focusTo("pad", "people", "party-lead"),
    steps.focusPress("pad"),
    steps.waitFor("Segunda leads", function()
        local n = steps.rowWith("people", "party-name", "Segunda")
        return n ~= nil and steps.text("people", "party-role", n) == "líder"
    end, 300, "A on the lead button did not pass the lead"),
    steps.focusTo("keyboard", "people", "party-leave"),
    steps.focusPress("keyboard"),
    steps.waitFor("out of the party", function() return not steps.shown("people", "party-leave") end, 300,
        "Enter on the leave button did not leave the party")
))
