-- Each screen of the demo captured at the interface scales 100%, 150% and
-- 200% (chosen through the options screen) on a 1920x1080 frame, with every
-- control of it on screen and no two controls of one screen overlapping
-- (windows of different screens may lie over each other); then an item's
-- tooltip and a toast at each scale.
local steps = kr.use("steps")

-- The controls of each screen: module, id, how many (rows).
local screens = {
    hud = { { "hud", "hud-health" }, { "hud", "hud-mana" }, { "hud", "hud-level" } },
    chat = { { "chat", "chat-tab", 1 }, { "chat", "chat-input" }, { "chat", "chat-send" }, { "chat", "chat-join" } },
    inventory = { { "inventory", "inventory-slot", 10 } },
    menu = { { "options", "menu-options" } },
    map = {
        { "map", "map-mini" }, { "map", "map-closer" }, { "map", "map-farther" }, { "map", "map-mark" },
        { "map", "map-world-open" },
    },
    people = { { "people", "people-list" } },
    keys = {
        { "options", "options-page-keys" }, { "options", "options-page-view" },
        { "options", "options-page-sound" }, { "options", "options-bind", 1 },
        { "options", "options-reset", 1 }, { "options", "options-close" },
    },
    view = {
        { "options", "options-scale", 4 }, { "options", "options-lang", 2 }, { "options", "options-motion" },
    },
    sound = { { "options", "options-volume", 6 } },
}

local function overlap(a, b)
    return a.x < b.x + b.w and b.x < a.x + a.w and a.y < b.y + b.h and b.y < a.y + a.h
end

-- Every control of the screen shown inside the frame, none over another.
local function check(name)
    local frame = kr.ui.screen()
    local scale = kr.ui.scale()
    local width, height = frame.w * scale, frame.h * scale
    local rects = {}
    for _, c in ipairs(screens[name]) do
        for n = 1, c[3] or 1 do
            local r = kr.robot.rect(c[1], c[2], n)
            local what = c[2] .. "#" .. n
            if not r then return false, what .. " is not shown" end
            if r.x < 0 or r.y < 0 or r.x + r.w > width + 0.5 or r.y + r.h > height + 0.5 then
                return false, what .. " lies outside the frame"
            end
            for other, o in pairs(rects) do
                if overlap(r, o) then return false, what .. " overlaps " .. other end
            end
            rects[what] = r
        end
    end
    return true
end

local list = {
    steps.waitFor("in the world", function() return steps.shown("options", "menu-options") end, 300,
        "no menu button"),
}
local function add(s) list[#list + 1] = s end

for i, scale in ipairs({ "100", "150", "200" }) do
    local percent = scale .. "%"
    add(steps.act("open the options at " .. percent, function()
        if not steps.shown("options", "options-page-view") then return steps.click("options", "menu-options") end
    end))
    add(steps.waitFor("options at " .. percent, function() return steps.shown("options", "options-page-view") end))
    add(steps.act("the interface page at " .. percent, function() return steps.click("options", "options-page-view") end))
    add(steps.waitFor("scales listed at " .. percent, function() return steps.shown("options", "options-scale", 4) end))
    add(steps.act("choose " .. percent, function() return steps.click("options", "options-scale", i == 1 and 1 or i + 1) end))
    add(steps.waitFor("scale " .. percent, function() return kr.ui.scale() * 100 == tonumber(scale) end, 120,
        "the scale did not change"))
    add(steps.pause(3))
    for _, page in ipairs({ "view", "sound", "keys" }) do
        add(steps.act(page .. " page at " .. percent, function() return steps.click("options", "options-page-" .. page) end))
        add(steps.pause(3))
        add(steps.act(page .. " controls at " .. percent, function() return check(page) end))
        add(steps.act("capture " .. page .. " at " .. percent, function() kr.robot.capture("options-" .. page .. "-" .. scale .. ".krcp") end))
    end
    add(steps.act("close the options at " .. percent, function() return steps.click("options", "options-close") end))
    add(steps.pause(3))
    for _, screen in ipairs({ "hud", "chat", "inventory", "menu", "map", "people" }) do
        add(steps.act(screen .. " controls at " .. percent, function() return check(screen) end))
    end
    add(steps.act("capture the game at " .. percent, function() kr.robot.capture("game-" .. scale .. ".krcp") end))
    -- The tooltip of the coins in the second slot and a toast, over the map.
    add(steps.act("rest on the coins at " .. percent, function()
        local x, y = steps.centre("inventory", "inventory-slot", 2)
        if not x then return false, "no second slot" end
        kr.robot.move(x, y)
    end))
    add(steps.waitFor("tooltip at " .. percent, function() return (kr.ui.tooltip() or "") ~= "" end, 120,
        "no tooltip for the coins"))
    add(steps.act("a toast at " .. percent, function() kr.ui.toast("Sem conexão: nada foi enviado", 3000) end))
    add(steps.pause(20))
    add(steps.act("capture the tooltip and the toast at " .. percent, function()
        kr.robot.capture("tooltip-toast-" .. scale .. ".krcp")
    end))
    add(steps.act("leave the coins at " .. percent, function() kr.robot.move(960, 540) end))
end

steps.run("screens", list)
