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

-- Walks the highlight from its start to its end by one way, and checks that
-- every control of the named screens was under it on the way.
local function walkAll(way, names)
    local label = table.concat(names, ", ")
    local reached, frame, presses = {}, 0, 0
    return { name = way .. " reaches " .. label, frames = 1200, why = "the walk did not end", run = function()
        ways[way].next(frame)
        frame = frame + 1
        if frame < settle then return end
        frame = 0
        presses = presses + 1
        local m, r = ring()
        if not m then
            if presses == 1 then return false, "no highlight after the first step" end
            for _, name in ipairs(names) do
                for _, c in ipairs(screens[name]) do
                    for n = 1, c[3] or 1 do
                        if not reached[c[1] .. "/" .. c[2] .. "#" .. n] then
                            return false, name .. ": " .. c[2] .. "#" .. n .. " was never highlighted"
                        end
                    end
                end
            end
            return true
        end
        local found = false
        for _, name in ipairs(names) do
            for _, c in ipairs(screens[name]) do
                for n = 1, c[3] or 1 do
                    if c[1] == m and same(r, kr.robot.rect(c[1], c[2], n)) then
                        reached[c[1] .. "/" .. c[2] .. "#" .. n] = true
                        found = true
                    end
                end
            end
        end
        if presses > 80 then return false, "more than 80 steps" end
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
    end, 600, "A on the first character did not enter the world")
))
