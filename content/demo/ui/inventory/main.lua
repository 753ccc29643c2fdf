-- Inventory and containers: the ten slots, and a section for each open
-- container window. Dragging an item onto a slot moves it there (the whole
-- stack); a right click uses it (a container opens). Offline there is no
-- inventory: the window says so.

local tr = kr.tr or function(key) return key end

local online = kr.game ~= nil and kr.world ~= nil and kr.world.slot ~= nil

local ui = kr.ui.open("inventory", {
    slots = {}, note = "", hasNote = false,
    windows = {}, anyOpen = false,
}).model
kr.ui.open("container")

local function slotRow(n)
    local item = online and kr.world.slot(n) or nil
    return { n = n, type = item and item.type or 0, count = item and item.count or 0, place = { slot = n } }
end

local function showSlots()
    local slots = {}
    for n = 1, 10 do slots[n] = slotRow(n) end
    ui.slots = slots
end

-- Open windows by number, shown in number order.
local open = {}

local function showWindows()
    local list = {}
    for k = 0, 15 do
        local w = open[k]
        if w then
            local items = {}
            for i, it in ipairs(w.items) do
                items[i] = { type = it.type, count = it.count, place = it.place }
            end
            -- Empty places of the page take drops too.
            local shownPlaces = w.paged and 8 or w.capacity
            for i = #items + 1, math.min(shownPlaces, 64) do
                items[i] = { type = 0, count = 0, place = { window = k, index = i } }
            end
            for i, it in ipairs(items) do it.key = "slot:" .. k .. ":" .. i end
            list[#list + 1] = {
                window = k, title = w.title, hasParent = w.hasParent, paged = w.paged,
                count = #w.items, capacity = w.capacity,
                first = w.first, total = w.total, items = items,
            }
        end
    end
    ui.windows = list
    ui.anyOpen = #list > 0
end

local function note(text)
    ui.note = text
    ui.hasNote = text ~= ""
end

-- Whether a drop into a container window would not fit: the container holds
-- its capacity and the item neither comes from it nor joins a stack of its
-- own kind at that place. The world game itself takes any drop.
local function full(drag, target, index)
    local w = target.window and open[target.window]
    if not w or drag.data.window == target.window then return false end
    if math.max(w.total or 0, #w.items) < w.capacity then return false end
    local there = index and w.items[index]
    return not (there and there.type == drag.item)
end

function dropOn(drag, target, index)
    if not online then return end
    if type(target) ~= "table" or type(drag.data) ~= "table" then return end
    if full(drag, target, index) then
        return note(tr("O recipiente está cheio: tire algo dele antes"))
    end
    local from = drag.data
    local item = { place = from, type = drag.item, count = drag.count }
    local ok, err = pcall(kr.game.move, item, { place = target }, drag.count)
    note(ok and "" or tr("Não foi possível mover: %s", tostring(err)))
end

function useSlot(row)
    if not online or not row or row.type == 0 then return end
    local ok, err = pcall(kr.game.open, { place = row.place, type = row.type })
    if not ok then note(tr("Não foi possível usar: %s", tostring(err))) end
end

function goUp(w) kr.game.up(w.window) end
function pageBack(w) kr.game.seek(w.window, math.max(1, w.first - 8)) end
function pageNext(w) kr.game.seek(w.window, w.first + 8) end
function closeWindow(w)
    kr.game.close(w.window)
end

-- The containers' close box closes every open container, so that the window
-- shows again with the next one opened.
function onClose(id)
    if id ~= "containers" then return end
    for k in pairs(open) do kr.game.close(k) end
    ui.anyOpen = false
end

if online then
    kr.on("inventory.change", showSlots)
    kr.on("game.enter", showSlots)
    kr.on("container.open", function(k, w) open[k] = w showWindows() end)
    kr.on("container.change", function(k, w) open[k] = w showWindows() end)
    kr.on("container.close", function(k) open[k] = nil showWindows() end)
    kr.on("game.leave", function() open = {} showWindows() end)
else
    note(tr("Sem mundo online: o inventário está vazio"))
end
kr.input.action("inventory.toggle", { default = "Ctrl+I", label = "Mostrar o inventário" }, function()
    local shown = kr.ui.get("inventory")
    kr.ui.set("inventory", { visible = not (shown and shown.visible) })
end)

reach = kr.use("common")
reach.followPortal(kr, "inventory")

-- The controls in focus order, each as its click (a slot as its right
-- click: it uses the item).
reach.focusScreen(kr, "inventory", ui, function()
    local list = {}
    local function add(key, press) list[#list + 1] = { key = key, press = press } end
    local function shown(id) return reach.shown(kr, id) end
    if shown("inventory") then
        for i, row in ipairs(ui.slots) do add("slot:" .. i, function() useSlot(row) end) end
    end
    if not (ui.anyOpen and shown("containers")) then return list end
    for _, w in ipairs(ui.windows) do
        local k = w.window
        if w.hasParent then add("up:" .. k, function() goUp(w) end) end
        if w.paged then
            add("back:" .. k, function() pageBack(w) end)
            add("next:" .. k, function() pageNext(w) end)
        end
        add("close:" .. k, function() closeWindow(w) end)
        for _, it in ipairs(w.items) do add(it.key, function() useSlot(it) end) end
    end
    return list
end)

showSlots()
