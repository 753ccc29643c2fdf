-- Fills the pouch in the bag (a sword in its four places) with the coins,
-- the sword and the apples of the inventory, then drops the bag on it: the
-- inventory says the pouch is full, and the pouch keeps its four.
local steps = kr.use("steps")
local full = "O recipiente está cheio: tire algo dele antes"
local section, offset -- the pouch's section and the number of places before its own

local function fillOf(n) return steps.text("inventory", "container-fill", n) end

local function dropInPouch(slot, place)
    return steps.act("drop slot " .. slot .. " in the pouch", function()
        if not steps.dragOnto("inventory", "inventory-slot", slot, "inventory", "container-slot", offset + place) then
            return false, "no slot to drag from or to"
        end
    end)
end

local function pouchHolds(count)
    return steps.waitFor("pouch holds " .. count, function()
        return fillOf(section) == count .. "/4"
    end, 240, "the pouch does not hold " .. count)
end

steps.run("container-full", steps.join(
    -- The slots show before the server's inventory arrives: the bag must be in
    -- the first one before it is clicked.
    steps.waitFor("inventory shown", function()
        local bag = kr.world.slot(1)
        return steps.shown("inventory", "inventory-slot", 4) and bag ~= nil and bag.type ~= 0
    end),
    steps.act("open the bag", function()
        local x, y = steps.centre("inventory", "inventory-slot", 1)
        if not x then return false, "no first slot" end
        kr.robot.rightClick(x, y)
    end),
    steps.waitFor("bag open", function() return fillOf(1) == "3/8" end, 240, "the bag did not open"),
    steps.act("open the pouch", function()
        local x, y = steps.centre("inventory", "container-slot", 1)
        kr.robot.rightClick(x, y)
    end),
    steps.waitFor("pouch open", function()
        section = steps.rowWith("inventory", "container-fill", "1/4")
        offset = section == 1 and 0 or 8
        return section ~= nil
    end, 240, "the pouch did not open"),
    dropInPouch(2, 2), pouchHolds(2),
    dropInPouch(3, 3), pouchHolds(3),
    dropInPouch(4, 4), pouchHolds(4),
    dropInPouch(1, 1),
    steps.waitFor("told it is full", function() return steps.text("inventory", "inventory-note") == full end, 120,
        "no message that the pouch is full"),
    steps.pause(30),
    pouchHolds(4)
))
