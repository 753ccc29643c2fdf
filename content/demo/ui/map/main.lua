-- The minimap (zoom 1 to 8, marks where it is clicked or where the player
-- stands) and the world map (zoom 1/8 to 8). Marks belong to this module;
-- without a map on screen the functions are not there and nothing is marked.

local tr = kr.tr or function(key) return key end
local canMark = kr.minimap ~= nil and kr.minimap.mark ~= nil

local ui = kr.ui.open("map", {
    zoom = 2, marksText = "", worldShown = false, worldZoom = 1,
}).model
kr.ui.open("world")

local function showMarks()
    local n = canMark and #kr.minimap.marks() or 0
    ui.marksText = n == 0 and "" or n == 1 and tr("1 marca") or tr("%d marcas", n)
end

function closer() ui.zoom = math.min(8, ui.zoom + 1) end
function farther() ui.zoom = math.max(1, ui.zoom - 1) end
function zoomBy(steps) ui.zoom = math.max(1, math.min(8, ui.zoom + (steps > 0 and 1 or -1))) end

function markAt(spot)
    if not canMark or type(spot) ~= "table" then return end
    if spot.mark and spot.mark ~= 0 then
        kr.minimap.unmark(spot.mark)
    else
        kr.minimap.mark(spot, { label = tr("Marca") })
    end
    showMarks()
end

function markHere()
    if not (canMark and kr.map and kr.map.state) then return end
    local s = kr.map.state()
    kr.minimap.mark({ x = s.x, y = s.y, z = s.z }, { label = tr("Marca") })
    showMarks()
end

function toggleWorld() ui.worldShown = not ui.worldShown end

-- The world map closed by its close box is closed in the model too.
function onClose(id)
    if id == "map-world" then ui.worldShown = false end
end
function pan() end
function worldZoomBy(steps)
    local z = ui.worldZoom * (steps > 0 and 2 or 0.5)
    ui.worldZoom = math.max(0.125, math.min(8, z))
end

kr.input.action("map.world", { default = "Ctrl+M", label = "Mostrar o mapa do mundo" }, toggleWorld)

reach = kr.use("common")
reach.followPortal(kr, "map")

-- The controls in focus order, each as its click: on the minimap a press
-- marks the player's place; on the world map the arrows zoom.
reach.focusScreen(kr, "map", ui, function()
    local list = {}
    local function add(key, press, adjust) list[#list + 1] = { key = key, press = press, adjust = adjust } end
    if ui.worldShown and reach.shown(kr, "map-world") then
        add("view", function() worldZoomBy(1) end, worldZoomBy)
        add("close", toggleWorld)
    end
    if reach.shown(kr, "map") then
        add("mini", markHere, zoomBy)
        add("closer", closer)
        add("farther", farther)
        add("mark", markHere)
        add("world", toggleWorld)
    end
    return list
end)
showMarks()
