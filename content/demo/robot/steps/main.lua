-- The step runner of the demo's robot scenarios: one step at a time, once a
-- frame, each a function that answers true when done, or false and a reason
-- when it failed, or nothing to be asked again next frame (until its frame
-- limit). Prints "demo: <scenario>: <step> ok" or "... FAILED: <why>" (and
-- then raises a script error, so that a --strict run fails), and "demo:
-- <scenario>: done ok" after the last step. Steps see the screens only
-- through kr.robot, as a player would.

local M = {}

local function centre(module, id, n)
    local r = kr.robot.rect(module, id, n or 1)
    if not r then return nil end
    return r.x + r.w // 2, r.y + r.h // 2
end
M.centre = centre

function M.shown(module, id, n)
    return kr.robot.rect(module, id, n or 1) ~= nil
end

function M.text(module, id, n)
    return kr.robot.text(module, id, n or 1)
end

-- Clicks an element; false when it is not on screen.
function M.click(module, id, n)
    local x, y = centre(module, id, n)
    if not x then return false end
    kr.robot.click(x, y)
    return true
end

-- Clicks the close box at the right end of a window's title bar.
function M.closeBox(module, id)
    local r = kr.robot.rect(module, id)
    if not r then return false, "no window " .. id end
    local scale = kr.ui.scale()
    kr.robot.click(r.x + r.w - 12 * scale, r.y + 10 * scale)
end

-- Clicks an input and types into it, after clearing what it holds.
function M.typeInto(module, id, text)
    if not M.click(module, id) then return false end
    kr.robot.key("ctrl+a")
    kr.robot.key("delete")
    kr.robot.type(text)
    return true
end

-- A step that waits until test() is true, for at most `frames` frames.
function M.waitFor(name, test, frames, why)
    return { name = name, frames = frames or 300, why = why, run = function()
        if test() then return true end
    end }
end

-- A step that does something and waits for its effect, doing it again every
-- `every` frames while the effect has not shown (a click the screen missed
-- while it was still changing).
function M.retry(name, fn, test, frames, why, every)
    local waited = 0
    every = every or 60
    return { name = name, frames = frames or 300, why = why, run = function()
        if waited % every == 0 then
            local ok, reason = fn()
            if ok == false then return false, reason or "could not act" end
        end
        waited = waited + 1
        if test() then return true end
    end }
end

-- A step that does something once and is then done.
function M.act(name, fn)
    return { name = name, frames = 1, run = function()
        local ok, why = fn()
        if ok == false then return false, why or "could not act" end
        return true
    end }
end

-- Waits a number of frames.
function M.pause(frames)
    local left = frames
    return { name = nil, frames = frames + 1, run = function()
        left = left - 1
        if left <= 0 then return true end
    end }
end

-- The steps of logging in at the portal's screens and entering the world
-- with the named character.
function M.login(account, password, character)
    return {
        M.waitFor("login screen", function() return M.shown("login", "login-account") end, 300,
            "the login screen did not show"),
        M.act("log in", function()
            if not M.typeInto("login", "login-account", account) then return false, "no account field" end
            if not M.typeInto("login", "login-password", password) then return false, "no password field" end
            return M.click("login", "login-enter")
        end),
        M.waitFor("characters listed", function() return M.shown("login", "characters-enter") end, 300,
            "no character list arrived"),
        M.act("choose " .. character, function()
            for n = 1, 8 do
                local r = kr.robot.rect("login", "characters-enter", n)
                if not r then break end
                -- The row's name label is the button's sibling; find the row by its text.
                if M.text("login", "characters-name", n) == character then
                    return M.click("login", "characters-enter", n)
                end
            end
            return false, "no character named " .. character
        end),
        M.waitFor("in the world", function()
            return M.shown("hud", "hud-name") and M.text("hud", "hud-name") == character
        end, 600, "the HUD did not show " .. character),
    }
end

-- The n of the row whose element `id` shows the text, or nil.
function M.rowWith(module, id, text)
    for n = 1, 200 do
        local t = M.text(module, id, n)
        if t == nil then return nil end
        if t == text then return n end
    end
end

-- A step that waits until the named player has a row in the people window,
-- keeping its n in seen.row for the steps after it.
function M.waitForPerson(other, seen, frames)
    return M.waitFor("sees " .. other, function()
        seen.row = M.rowWith("people", "people-name", other)
        return seen.row ~= nil
    end, frames or 300, other .. " is not in the people window")
end

-- Drags one element onto another (each module, id, n).
function M.dragOnto(fromModule, fromId, fromN, toModule, toId, toN)
    local a = kr.robot.rect(fromModule, fromId, fromN)
    local b = kr.robot.rect(toModule, toId, toN)
    if not a or not b then return false end
    kr.robot.drag(a.x + a.w // 2, a.y + a.h // 2, b.x + b.w // 2, b.y + b.h // 2)
    return true
end

-- The steps of one side of a trade with the named player: offer the item of
-- an inventory slot by dropping it on that player's row, then accept once
-- both offers are on the table.
function M.trade(other, slot, waitForOffer)
    local seen = {}
    local list = { M.waitForPerson(other, seen) }
    if waitForOffer then
        list[#list + 1] = M.waitFor("offer of " .. other, function()
            return M.text("people", "trade-other-name") == other
        end, 900, "no offer arrived")
    end
    list[#list + 1] = M.act("offer slot " .. slot, function()
        return M.dragOnto("inventory", "inventory-slot", slot, "people", "people-offer", seen.row)
    end)
    list[#list + 1] = M.waitFor("both offers", function()
        return M.shown("people", "trade-accept")
    end, 900, "the two offers did not meet")
    list[#list + 1] = M.act("accept", function() return M.click("people", "trade-accept") end)
    list[#list + 1] = M.waitFor("trade done", function()
        return M.text("people", "trade-state") == "Negócio fechado"
    end, 300, "the trade did not close")
    return list
end

-- Whether a chat line of the chosen tab shows exactly this text.
function M.heard(text)
    return M.rowWith("chat", "chat-line", text) ~= nil
end

-- Says a line in the chat's chosen tab.
function M.say(text)
    if not M.typeInto("chat", "chat-input", text) then return false, "no chat input" end
    kr.robot.key("enter")
end

-- The gamepad's pointer, steered by the right stick of the demo's pad module
-- (8 interface units a frame at full tilt, 24 with the right trigger held,
-- nothing inside the dead zone of 0.2). The stick set in one frame moves the
-- pointer once, in the next frame's tick, so a step that sets it every frame
-- knows where the pointer is.
local pointer = nil

local function stick(rx, ry, rt, buttons)
    kr.robot.pad(buttons or "", 0, 0, rx, ry, 0, rt or 0)
end

-- Pins the pointer to the top left corner.
function M.padHome()
    local frames = 0
    return { name = "pointer home", frames = 100, run = function()
        frames = frames + 1
        if frames < 90 then
            stick(-1, 1, 1)
            return
        end
        stick(0, 0)
        pointer = { x = 0, y = 0 }
        return true
    end }
end

-- Steers the pointer to the centre of an element (within a pixel).
function M.padTo(module, id, n)
    return { name = "pointer to " .. id, frames = 400, why = "the pointer did not get there", run = function()
        local r = kr.robot.rect(module, id, n or 1)
        if not r or not pointer then return false, "no " .. id .. " to steer to" end
        local dx = (r.x + r.w // 2) - pointer.x
        local dy = (r.y + r.h // 2) - pointer.y
        local mx = math.max(-8, math.min(8, dx))
        local my = math.max(-8, math.min(8, dy))
        if math.abs(mx) < 2 then mx = 0 end
        if math.abs(my) < 2 then my = 0 end
        if mx == 0 and my == 0 then
            stick(0, 0)
            return true
        end
        stick(mx / 8, -my / 8)
        pointer.x, pointer.y = pointer.x + mx, pointer.y + my
    end }
end

-- Presses and lets go of A where the pointer is.
function M.padClick()
    local frames = 0
    return { name = "press A", frames = 4, run = function()
        frames = frames + 1
        if frames == 1 then stick(0, 0, 0, "a") return end
        stick(0, 0)
        return true
    end }
end

-- The focus walk of the demo's screens, seen as a player sees it: the ring
-- (id focus-ring) that the highlighted control's screen shows over it, moved
-- by the keyboard (Tab, Enter) or by the pad (right shoulder, A). These are
-- the modules whose screens may hold it.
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
-- screens was under it on the way. `screens` holds, by name, each screen's
-- controls: module, id, and how many (a number, or "all" that are shown).
function M.focusWalk(way, screens, names)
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

-- Walks by one way until the highlight is on the control, and leaves it there.
-- n is the control's row (1 when nil) or a function giving it when the step
-- runs, for a row found by an earlier step.
function M.focusTo(way, module, id, n)
    local frame = 0
    return { name = way .. " to " .. id, frames = 600, why = "the highlight never came to " .. id, run = function()
        if frame == 0 then
            local m, r = ring()
            local at = type(n) == "function" and n() or n or 1
            if m == module and same(r, kr.robot.rect(module, id, at)) then return true end
        end
        ways[way].next(frame)
        frame = (frame + 1) % settle
    end }
end

function M.focusPress(way)
    local frame = 0
    return { name = way .. " presses", frames = settle + 1, run = function()
        ways[way].press(frame)
        frame = frame + 1
        if frame >= settle then return true end
    end }
end

-- Appends the lists of steps given, in order, into one list.
function M.join(...)
    local all = {}
    for _, list in ipairs({ ... }) do
        if list.run then list = { list } end
        for _, s in ipairs(list) do all[#all + 1] = s end
    end
    return all
end

function M.run(scenario, steps)
    local i, waited, over = 1, 0, false
    local function report(step, text)
        if step.name then print("demo: " .. scenario .. ": " .. step.name .. text) end
    end
    -- A failed step is also a script error, so that a --strict run fails.
    local function fail(step, why)
        report(step, " FAILED: " .. why)
        over = true
        error("the step '" .. tostring(step.name) .. "' failed", 0)
    end
    kr.on("frame", function()
        if over then return end
        if i > #steps then
            print("demo: " .. scenario .. ": done ok")
            over = true
            return
        end
        local step = steps[i]
        local ok, done, why = pcall(step.run)
        if not ok or done == false then
            fail(step, tostring(ok and why or done))
        elseif done then
            report(step, " ok")
            i, waited = i + 1, 0
        else
            waited = waited + 1
            if waited >= step.frames then fail(step, step.why or "it did not happen in time") end
        end
    end)
end

kr.export(M)
