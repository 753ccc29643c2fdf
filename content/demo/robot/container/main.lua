-- Rests the pointer on the coins of slot 2 until their tooltip shows, opens
-- the bag of the first inventory slot, then drags the coins into the bag's
-- first empty place; then closes the bag's window by its close box, which
-- closes the bag on the server too.
local steps = kr.use("steps")
local closed = false
kr.on("container.close", function() closed = true end)

local function fill()
    local n, capacity = string.match(steps.text("inventory", "container-fill") or "", "(%d+)/(%d+)")
    return tonumber(n), tonumber(capacity)
end

local before

steps.run("container", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.waitFor("inventory shown", function() return steps.shown("inventory", "inventory-slots") end),
    steps.act("rest on the coins", function()
        local x, y = steps.centre("inventory", "inventory-slot", 2)
        if not x then return false, "no second slot" end
        kr.robot.move(x, y)
    end),
    steps.waitFor("coins tooltip", function()
        return kr.ui.tooltip() == "Gold coins (100)\nThe coin of the realm."
    end, 120, "no tooltip for the coins"),
    steps.act("open the bag", function()
        local r = kr.robot.rect("inventory", "inventory-slots")
        if not r then return false, "no inventory" end
        -- The first slot is the grid's first cell.
        local slot = kr.robot.rect("inventory", "inventory-slot", 1)
        if not slot then return false, "no first slot" end
        kr.robot.rightClick(slot.x + slot.w // 2, slot.y + slot.h // 2)
    end),
    steps.waitFor("bag open", function()
        before = fill()
        return before ~= nil
    end, 240, "no container window opened"),
    steps.act("drag the coins into the bag", function()
        local from = kr.robot.rect("inventory", "inventory-slot", 2)
        local to = kr.robot.rect("inventory", "container-slot", before + 1)
        if not from or not to then return false, "no slot to drag from or to" end
        kr.robot.drag(from.x + from.w // 2, from.y + from.h // 2, to.x + to.w // 2, to.y + to.h // 2)
    end),
    steps.waitFor("coins in the bag", function()
        local n = fill()
        return n == before + 1
    end, 240, "the bag did not take the coins"),
    steps.act("close the bag by its close box", function()
        return steps.closeBox("inventory", "containers")
    end),
    steps.waitFor("bag closed", function()
        return closed and not steps.shown("inventory", "container-fill")
    end, 240, "the close box did not close the bag")
))
