-- The gamepad: the left stick (or the d-pad) walks, the right stick moves
-- the pointer (faster with the right trigger held), A clicks where the
-- pointer is, X is the right button, the shoulders walk the focus through
-- the screens' controls (with the left trigger held they turn the wheel)
-- and B is Escape. While the focus is on a control, the d-pad moves it too
-- (left and right adjust a slider), A uses the control and B ends the walk.
-- A short rumble tells that the pad was taken.

if not kr.pad then return end

local reach = kr.use("common")

local speed, fast = 8, 3   -- interface units a frame at full tilt; the trigger's factor
local dead = 0.2

local held = {}            -- buttons down in the last frame

local function edge(state, name, down, up)
    local now = state[name] == true
    if now ~= (held[name] == true) then
        if now then down() elseif up then up() end
    end
    held[name] = now
end

local function axis(v)
    if v > dead then return 1 elseif v < -dead then return -1 end
    return 0
end

kr.on("pad.connected", function(on)
    held = {}
    if on then
        kr.pad.rumble(0.3, 0.3)
        kr.after(150, function() kr.pad.rumble(0, 0) end)
    end
end)

local function shoulder(s, name, step)
    edge(s, name, function()
        if s.lt > 0.5 then kr.pad.wheel(-step) else reach.focusMove(step) end
    end)
end

-- The d-pad, A and B while the focus walk is on.
local function focusing(s)
    edge(s, "down", function() reach.focusMove(1) end)
    edge(s, "up", function() reach.focusMove(-1) end)
    edge(s, "right", function() if not reach.focusAdjust(1) then reach.focusMove(1) end end)
    edge(s, "left", function() if not reach.focusAdjust(-1) then reach.focusMove(-1) end end)
    edge(s, "a", function() reach.focusPress() end)
    edge(s, "b", function() reach.focusLeave() end)
end

local function pointing(s)
    for _, name in ipairs({ "down", "up", "right", "left" }) do held[name] = s[name] == true end
    edge(s, "a", function() kr.pad.button(0, true) end, function() kr.pad.button(0, false) end)
    edge(s, "b", function() kr.pad.key("escape") end)
end

kr.on("pad", function(s)
    local focus = reach.focusActive()
    local wx = (not focus and (s.right and 1 or s.left and -1)) or axis(s.lx)
    local wy = (not focus and (s.down and 1 or s.up and -1)) or axis(-s.ly)
    kr.pad.walk(wx, wy)
    local f = speed * (1 + (fast - 1) * s.rt)
    if math.abs(s.rx) > dead or math.abs(s.ry) > dead then kr.pad.move(s.rx * f, -s.ry * f) end
    edge(s, "x", function() kr.pad.button(1, true) end, function() kr.pad.button(1, false) end)
    shoulder(s, "lb", -1)
    shoulder(s, "rb", 1)
    if focus then focusing(s) else pointing(s) end
end)
