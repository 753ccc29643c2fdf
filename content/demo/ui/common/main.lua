-- What the demo's screens share: each function takes the calling module's
-- kr table, as screens and listeners belong to the module that made them.
local M = {}

local tr = kr.tr or function(key) return key end

-- Hides the root `id` of the caller at the portal's screens and shows it in
-- the world.
function M.followPortal(kr, id)
    local function show(on) kr.ui.set(id, { visible = on }) end
    if kr.portal and kr.portal.waiting() then show(false) end
    kr.on("game.enter", function() show(true) end)
    kr.on("portal.back", function() show(false) end)
end

-- Whether the caller's element `id` is shown.
function M.shown(kr, id)
    local e = kr.ui.get(id)
    return e ~= nil and e.visible
end

-- The focus walk: every screen that takes part gives, while it is shown, the
-- ordered list of its controls; Tab and Shift+Tab (or the arrows, the pad's
-- shoulders and d-pad) move one highlight through the controls of all shown
-- screens, and Enter (or the pad's A) does what a click on the highlighted
-- control does. Each screen draws the highlight itself: its model's `focus`
-- holds the highlighted control's key ("" for none) and a ring in the
-- screen's markup shows where the key matches. A text input takes the
-- interface's own keyboard focus while it is highlighted, so typing goes
-- there; its Tab comes back here through the input's on:tab.
local screens = {}   -- { name, kr, model, controls = function() -> entries }
local at = nil       -- { screen, key, input } of the highlight, nil when none

-- An entry: { key = text, press = function, input = element id or nil,
-- adjust = function(step) or nil (left and right on a slider) }. The
-- controls function gives none while its screens are hidden. A module
-- loaded again takes its old place in the order.
function M.focusScreen(kr, name, model, controls)
    local s = { name = name, kr = kr, model = model, controls = controls }
    local i = #screens + 1
    for n, old in ipairs(screens) do
        if old.name == name then i = n end
    end
    screens[i] = s
    model.focus = ""
end

-- The shown controls in order; a module whose controls fail (it went away)
-- gives none.
local function walk()
    local list = {}
    for _, s in ipairs(screens) do
        local ok, entries = pcall(s.controls)
        if ok and type(entries) == "table" then
            for _, e in ipairs(entries) do list[#list + 1] = { screen = s, entry = e } end
        end
    end
    return list
end

local function indexOf(list)
    if not at then return 0 end
    for i, c in ipairs(list) do
        if c.screen == at.screen and c.entry.key == at.key then return i end
    end
    return 0
end

-- The arrows move the highlight while it is shown, and walk again after.
local steering = false
local function steer(way)
    if way == 1 or way == 2 then
        if way == 2 or not M.focusAdjust(1) then M.focusMove(1) end
    elseif way == 3 or way == 0 then
        if way == 0 or not M.focusAdjust(-1) then M.focusMove(-1) end
    end
end

local function show(c)
    local before = at
    if before and before.input and not (c and c.entry.input == before.input) then
        before.screen.kr.ui.focus(nil)
    end
    if before then before.screen.model.focus = "" end
    at = c and { screen = c.screen, key = c.entry.key, input = c.entry.input } or nil
    if c then
        c.screen.model.focus = c.entry.key
        if c.entry.input then c.screen.kr.ui.focus(c.entry.input) end
    end
    if (at ~= nil) ~= steering then
        steering = at ~= nil
        kr.input.steer(steering and steer or nil)
    end
end

-- Moves the highlight one control on (1) or back (-1). Past either end the
-- walk ends; the next step starts it again from that end.
function M.focusMove(step)
    local list = walk()
    local i = indexOf(list)
    if #list == 0 then return show(nil) end
    if i == 0 then return show(at == nil and list[step > 0 and 1 or #list] or list[1]) end
    show(list[i + step])
end

function M.focused()
    if not at then return nil end
    local list = walk()
    local i = indexOf(list)
    return i > 0 and list[i].entry or nil
end

-- Does what a click on the highlighted control does; false without one.
function M.focusPress()
    local e = M.focused()
    if e and e.press then e.press() end
    return e ~= nil
end

-- Left and right on a control that adjusts (a slider); false when it does not.
function M.focusAdjust(step)
    local e = M.focused()
    if not (e and e.adjust) then return false end
    e.adjust(step)
    return true
end

-- For a text input's on:tab and on:backtab.
function M.focusNext() M.focusMove(1) end
function M.focusBack() M.focusMove(-1) end

function M.focusLeave() show(nil) end
function M.focusActive() return at ~= nil end

-- The highlight ends when its control goes away (its screen closed, its row
-- gone).
kr.on("frame", function()
    if at and not M.focused() then show(nil) end
end)

kr.input.action("focus.next", { default = "Tab", label = "Próximo controle" }, function() M.focusMove(1) end)
kr.input.action("focus.back", { default = "Shift+Tab", label = "Controle anterior" }, function() M.focusMove(-1) end)
kr.input.action("focus.press", { default = "Enter", label = "Usar o controle" }, function() M.focusPress() end)

kr.export(M)
