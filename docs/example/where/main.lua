-- where: a window with the player's position and the local clock. Its key
-- (F6 at first) is an input action, so the options screen lists it and can
-- bind another; whether the window is open is an option of the module, kept
-- in the options file, so it comes back as it was left.

local kept = kr.settings("where", {
    open = { default = false, label = "Position window open" },
})

local ui = kr.ui.open("where", {
    shown = kept.open, known = false, x = 0, y = 0, z = 0, clock = "",
}).model

local function show(on)
    ui.shown = on
    kept.open = on -- written to the options file within a second
end

kr.input.action("where.toggle", { default = "F6", label = "Open the position window" },
    function() show(not ui.shown) end)

-- The title bar's close box hides the window itself; the host then calls
-- onClose with the window's id, so the module's state follows the screen.
function onClose(id)
    if id == "where" then show(false) end
end

-- The viewpoint's tile: self.move tells of each step (online and offline);
-- the first tile is read where the run has it.
local function showTile(at)
    ui.x, ui.y, ui.z = at.x, at.y, at.z
    ui.known = true
end
kr.on("self.move", showTile)
if kr.self then
    kr.on("game.enter", function() showTile(kr.self().pos) end)
elseif kr.map then
    showTile(kr.map.state())
end

local function showClock()
    local t = kr.time()
    ui.clock = string.format("%02d:%02d:%02d", t.hour, t.min, t.sec)
end
showClock()
kr.every(1000, showClock) -- milliseconds
