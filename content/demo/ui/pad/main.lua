-- The gamepad: the left stick (or the d-pad) walks, the right stick moves
-- the pointer (faster with the right trigger held), A clicks where the
-- pointer is, X is the right button, the shoulders turn the wheel and B is
-- Escape. A short rumble tells that the pad was taken.

if not kr.pad then return end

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

kr.on("pad", function(s)
    local wx = s.right and 1 or s.left and -1 or axis(s.lx)
    local wy = s.down and 1 or s.up and -1 or axis(-s.ly)
    kr.pad.walk(wx, wy)
    local f = speed * (1 + (fast - 1) * s.rt)
    if math.abs(s.rx) > dead or math.abs(s.ry) > dead then kr.pad.move(s.rx * f, -s.ry * f) end
    edge(s, "a", function() kr.pad.button(0, true) end, function() kr.pad.button(0, false) end)
    edge(s, "x", function() kr.pad.button(1, true) end, function() kr.pad.button(1, false) end)
    edge(s, "lb", function() kr.pad.wheel(1) end)
    edge(s, "rb", function() kr.pad.wheel(-1) end)
    edge(s, "b", function() kr.pad.key("escape") end)
end)
