-- Every control of the demo's screens reached by the focus walk, by the
-- keyboard alone (Tab, Enter and typing) and again by the gamepad alone (the
-- right shoulder, the d-pad and A): for each screen a table of its controls,
-- walked to the walk's end, each control found under the highlight (the
-- ring's place is the control's place). One control per screen is then used
-- through the walk, and does what its click does. The login itself is typed
-- and pressed by the keyboard.
local steps = kr.use("steps")

-- The controls of each screen: module, id, how many (rows).
local screens = {
    login = { { "login", "login-account" }, { "login", "login-password" }, { "login", "login-keep" },
              { "login", "login-enter" } },
    characters = { { "login", "characters-enter" }, { "login", "characters-new" },
                   { "login", "characters-create" }, { "login", "characters-back" } },
    chat = { { "chat", "chat-tab" }, { "chat", "chat-lines" }, { "chat", "chat-input" }, { "chat", "chat-send" },
             { "chat", "chat-join" } },
    channels = { { "chat", "chat-channel", "all" }, { "chat", "chat-channel-close" } },
    inventory = { { "inventory", "inventory-slot", 10 } },
    containers = { { "inventory", "container-close" }, { "inventory", "container-slot", "all" } },
    menu = { { "options", "menu-options" } },
    map = { { "map", "map-mini" }, { "map", "map-closer" }, { "map", "map-farther" }, { "map", "map-mark" },
            { "map", "map-world-open" } },
    world = { { "map", "map-world-view" }, { "map", "map-world-close" } },
    keys = { { "options", "options-page-keys" }, { "options", "options-page-view" },
             { "options", "options-page-sound" }, { "options", "options-bind", "all" },
             { "options", "options-reset", "all" }, { "options", "options-close" } },
    view = { { "options", "options-scale", 4 }, { "options", "options-lang", 2 }, { "options", "options-motion" } },
    sound = { { "options", "options-volume", 6 } },
    shop = { { "shop", "shop-count" }, { "shop", "shop-buy", "all" }, { "shop", "shop-close" } },
}

-- The modules whose screens may hold the highlight.
local modules = { "login", "chat", "inventory", "options", "map", "people", "shop" }

local function same(a, b)
    return a ~= nil and b ~= nil and a.x == b.x and a.y == b.y and a.w == b.w and a.h == b.h
end

-- The module and place of the highlight, or nil when the walk is over.
local function ring()
    for _, m in ipairs(modules) do
        local r = kr.robot.rect(m, "focus-ring")
        if r then return m, r end
    end
end

-- The inputs of one walking step by keyboard or by pad, spread over frames
-- so that the pad's presses and releases are seen as such.
local ways = {
    keyboard = { next = function(f) if f == 0 then kr.robot.key("tab") end end,
                 press = function(f) if f == 0 then kr.robot.key("enter") end end },
    pad = { next = function(f)
                if f == 0 then kr.robot.pad("rb", 0, 0, 0, 0, 0, 0) elseif f == 1 then kr.robot.pad("", 0, 0, 0, 0, 0, 0) end
            end,
            press = function(f)
                if f == 0 then kr.robot.pad("a", 0, 0, 0, 0, 0, 0) elseif f == 1 then kr.robot.pad("", 0, 0, 0, 0, 0, 0) end
            end },
}
local settle = 4 -- frames from a step's first input to reading the screen

-- How many of the control a table entry names are shown.
local function count(c)
    if c[3] ~= "all" then return c[3] or 1 end
    local n = 0
    while kr.robot.rect(c[1], c[2], n + 1) do n = n + 1 end
    return n
end

-- Walks the highlight from its start to its end by one way (after ending a
-- walk already under way), and checks that every control of the named
-- screens was under it on the way.
local function walkAll(way, names)
    local reached, frame, presses, started = {}, 0, 0, nil
    return { name = way .. " reaches " .. table.concat(names, ", "), frames = 1500, why = "the walk did not end",
             run = function()
        if started == nil then started = ring() == nil end
        ways[way].next(frame)
        frame = frame + 1
        if frame < settle then return end
        frame = 0
        local m, r = ring()
        if not started then
            started = m == nil
            return
        end
        presses = presses + 1
        if not m then
            if presses == 1 then return false, "no highlight after the first step" end
            for _, name in ipairs(names) do
                for _, c in ipairs(screens[name]) do
                    local n = count(c)
                    if n == 0 then return false, name .. ": no " .. c[2] .. " shown" end
                    for i = 1, n do
                        if not reached[c[1] .. "/" .. c[2] .. "#" .. i] then
                            return false, name .. ": " .. c[2] .. "#" .. i .. " was never highlighted"
                        end
                    end
                end
            end
            return true
        end
        if r.w <= 0 or r.h <= 0 then return false, "the highlight in " .. m .. " has no size" end
        local under = nil
        for _, name in ipairs(names) do
            for _, c in ipairs(screens[name]) do
                for i = 1, count(c) do
                    local what = c[1] .. "/" .. c[2] .. "#" .. i
                    if c[1] == m and same(r, kr.robot.rect(c[1], c[2], i)) then
                        if under then return false, "the highlight lies over " .. under .. " and " .. what end
                        under = what
                        reached[what] = true
                    end
                end
            end
        end
        if presses > 100 then return false, "more than 100 steps" end
    end }
end

-- Walks by one way until the highlight is on the control, then leaves it there.
local function walkTo(way, module, id, n)
    local frame = 0
    return { name = way .. " to " .. id, frames = 600, why = "the highlight never came to " .. id, run = function()
        if frame == 0 then
            local m, r = ring()
            if m == module and same(r, kr.robot.rect(module, id, n or 1)) then return true end
        end
        ways[way].next(frame)
        frame = (frame + 1) % settle
    end }
end

local function press(way)
    local frame = 0
    return { name = way .. " presses", frames = settle + 1, run = function()
        ways[way].press(frame)
        frame = frame + 1
        if frame >= settle then return true end
    end }
end

steps.run("reach", steps.join(
    steps.waitFor("login screen", function() return steps.shown("login", "login-account") end, 300,
        "the login screen did not show"),
    steps.act("connect the pad", function() kr.robot.pad("", 0, 0, 0, 0, 0, 0) end),
    steps.pause(3),
    walkAll("pad", { "login" }),
    walkAll("keyboard", { "login" }),
    -- The login typed and pressed by the keyboard alone.
    walkTo("keyboard", "login", "login-account"),
    steps.act("type the account", function() kr.robot.type("demo") end),
    walkTo("keyboard", "login", "login-password"),
    steps.act("type the password", function() kr.robot.type("demo-viajante") end),
    walkTo("keyboard", "login", "login-enter"),
    press("keyboard"),
    steps.waitFor("characters listed", function() return steps.shown("login", "characters-enter") end, 300,
        "Enter on the login button did not log in"),
    walkAll("keyboard", { "characters" }),
    walkAll("pad", { "characters" }),
    walkTo("pad", "login", "characters-enter", 1),
    press("pad"),
    steps.waitFor("in the world", function()
        return steps.shown("hud", "hud-name") and steps.text("hud", "hud-name") == "Viajante"
    end, 600, "A on the first character did not enter the world"),
    steps.pause(10),
    walkAll("keyboard", { "chat", "inventory", "menu", "map" }),
    walkAll("pad", { "chat", "inventory", "menu", "map" }),

    -- The options: a page button each way, the close button by the keyboard.
    walkTo("keyboard", "options", "menu-options"),
    press("keyboard"),
    steps.waitFor("options opened", function() return steps.shown("options", "options-page-keys") end, 60,
        "Enter on the menu button did not open the options"),
    walkAll("keyboard", { "keys" }),
    walkAll("pad", { "keys" }),
    walkTo("keyboard", "options", "options-page-view"),
    press("keyboard"),
    steps.waitFor("interface page", function() return steps.shown("options", "options-scale", 4) end, 60,
        "Enter on the interface page button did not show it"),
    walkAll("keyboard", { "view" }),
    walkAll("pad", { "view" }),
    walkTo("pad", "options", "options-page-sound"),
    press("pad"),
    steps.waitFor("sound page", function() return steps.shown("options", "options-volume", 6) end, 60,
        "A on the sound page button did not show it"),
    walkAll("keyboard", { "sound" }),
    walkAll("pad", { "sound" }),
    walkTo("keyboard", "options", "options-close"),
    press("keyboard"),
    steps.waitFor("options closed", function() return not steps.shown("options", "options-close") end, 60,
        "Enter on the close button did not close the options"),

    -- The world map.
    walkTo("pad", "map", "map-world-open"),
    press("pad"),
    steps.waitFor("world map shown", function() return steps.shown("map", "map-world-view") end, 60,
        "A on the world map button did not show it"),
    walkAll("keyboard", { "world", "map" }),
    walkAll("pad", { "world", "map" }),
    walkTo("keyboard", "map", "map-world-close"),
    press("keyboard"),
    steps.waitFor("world map closed", function() return not steps.shown("map", "map-world-view") end, 60,
        "Enter on the world map's close button did not close it"),

    -- The channel list.
    walkTo("keyboard", "chat", "chat-join"),
    press("keyboard"),
    steps.waitFor("channels listed", function() return steps.shown("chat", "chat-channel") end, 300,
        "Enter on the channels button did not list the channels"),
    walkAll("keyboard", { "channels", "chat" }),
    walkAll("pad", { "channels", "chat" }),
    walkTo("pad", "chat", "chat-channel-close"),
    press("pad"),
    steps.waitFor("channels closed", function() return not steps.shown("chat", "chat-channel") end, 60,
        "A on the channel list's close button did not close it"),

    -- A container: the bag of the first slot, used by A.
    walkTo("pad", "inventory", "inventory-slot", 1),
    press("pad"),
    steps.waitFor("bag open", function() return steps.shown("inventory", "container-slot") end, 300,
        "A on the first slot did not open the bag"),
    walkAll("keyboard", { "inventory", "containers" }),
    walkAll("pad", { "inventory", "containers" }),
    walkTo("keyboard", "inventory", "container-close"),
    press("keyboard"),
    steps.waitFor("bag closed", function() return not steps.shown("inventory", "container-slot") end, 300,
        "Enter on the bag's close button did not close it"),

    -- The shop, asked for by typing in the chat.
    walkTo("keyboard", "chat", "chat-input"),
    steps.act("type the wares' word", function() kr.robot.type("shop") end),
    steps.act("send it", function() kr.robot.key("enter") end),
    steps.waitFor("shop open", function() return steps.shown("shop", "shop-buy") end, 300,
        "no shop window with goods"),
    walkAll("keyboard", { "shop" }),
    walkAll("pad", { "shop" }),
    walkTo("pad", "shop", "shop-close"),
    press("pad"),
    steps.waitFor("shop closed", function() return not steps.shown("shop", "shop-buy") end, 120,
        "A on the shop's goodbye did not close it")
))
