-- People nearby, the party and trades. An item dropped on a person's row is
-- offered to that person; a trade shows both offers and is accepted by both.
-- Offline there is nobody.

local tr = kr.tr or function(key) return key end
local online = kr.world ~= nil and kr.world.near ~= nil

local ui = kr.ui.open("people", {
    near = {}, nobody = true, members = {}, inParty = false, invited = false, joinText = "",
    sharing = false,
    trading = false, own = {}, other = {}, otherName = "", state = "", canAccept = false,
}).model
kr.ui.open("trade")

local inviterId = 0

-- The players last shown, as plain rows: the screen's list is written only
-- when they change, as the look comes often and mostly finds the same.
local shownNear = {}

local function sameRows(a, b)
    if #a ~= #b then return false end
    for i, r in ipairs(a) do
        if r.id ~= b[i].id or r.name ~= b[i].name then return false end
    end
    return true
end

-- Other players in view by id, from entity.enter and entity.leave: the
-- creatures near are asked for only while there is one, as that list makes
-- a table for every creature around.
local others = {}

local function notePlayer(id)
    local c = kr.world.entity(id)
    if c and c.kind == "player" and c.id ~= kr.self().id then others[id] = true end
end

local function showNear()
    local list = {}
    if next(others) ~= nil then
        local me = kr.self()
        if me.id == 0 then return end
        for _, c in ipairs(kr.world.near(me, 8)) do
            if c.kind == "player" and c.id ~= me.id then list[#list + 1] = { n = #list + 1, id = c.id, name = c.name } end
        end
    end
    if sameRows(list, shownNear) then return end
    shownNear = list
    ui.near = list
    ui.nobody = #list == 0
end

local function nameOf(id)
    local c = kr.world.entity(id)
    return c and c.name or tostring(id)
end

local function showParty()
    local party = kr.world.party()
    local me = kr.self()
    local rows, leader = {}, false
    for _, m in ipairs(party.members) do
        if m.id == me.id then
            leader = m.leader
            ui.sharing = m.sharing
        end
    end
    for i, m in ipairs(party.members) do
        rows[i] = { n = i, id = m.id, name = m.name, role = m.leader and tr("líder") or "",
                    canLead = leader and m.id ~= me.id }
    end
    ui.members = rows
    ui.inParty = #rows > 0
    inviterId = party.invitedBy[1] or 0
    ui.invited = inviterId ~= 0 and not ui.inParty
    ui.joinText = ui.invited and tr("Entrar no grupo de %s", nameOf(inviterId)) or ""
end

local function showTrade(agreed)
    local t = kr.trade.state()
    if not t then
        ui.trading = false
        return
    end
    ui.trading = true
    ui.own = t.own and t.own.items or {}
    ui.other = t.other and t.other.items or {}
    ui.otherName = t.other and t.other.name or tr("Esperando a outra oferta")
    ui.canAccept = t.own ~= nil and t.other ~= nil and not agreed
    if agreed then
        ui.state = tr("Negócio fechado")
    elseif t.own and t.other then
        ui.state = tr("As duas ofertas estão na mesa")
    else
        ui.state = tr("Esperando a outra oferta")
    end
end

function offerTo(drag, playerId)
    if type(drag.data) ~= "table" or drag.data.slot == nil then
        return kr.ui.toast(tr("Só itens do inventário podem ser oferecidos"))
    end
    kr.trade.request({ place = drag.data, type = drag.item }, playerId)
end

local chat = kr.use("chat")
function talkTo(row)
    kr.game.openPrivate(row.name)
    chat.talkTo(row.name)
end
function invite(row) kr.game.partyInvite(row.id) end
function makeLeader(row) kr.game.partyLeader(row.id) end
function join() kr.game.partyJoin(inviterId) end
function share() kr.game.partyShare(ui.sharing == true) end
function leave() kr.game.partyLeave() end
function accept() kr.trade.accept() end
function cancel()
    kr.trade.close()
    ui.trading = false
end

-- The trade's close box ends the trade as its button does.
function onClose(id)
    if id == "trade" then cancel() end
end

if online then
    kr.on("entity.enter", function(id)
        notePlayer(id)
        showNear()
    end)
    kr.on("entity.leave", function(id)
        others[id] = nil
        showNear()
    end)
    kr.on("self.move", showNear)
    kr.on("game.enter", function()
        others[kr.self().id] = nil
        showNear()
        showParty()
    end)
    -- A module loaded again finds the players already in view on its floor.
    for _, c in ipairs(kr.world.near(kr.self(), 1000000)) do
        if c.kind == "player" then notePlayer(c.id) end
    end
    -- Others walk without telling this module: look again now and then.
    kr.every(500, showNear)
    kr.on("party.change", showParty)
    kr.on("trade.offer", function() showTrade(false) end)
    kr.on("trade.agreed", function() showTrade(true) end)
    kr.on("trade.close", function()
        if ui.state ~= tr("Negócio fechado") then ui.trading = false end
    end)
end

reach = kr.use("common")
reach.followPortal(kr, "people")

-- The controls in focus order, each as its click. A person's offer place
-- takes a dragged item; pressed, it says so.
reach.focusScreen(kr, "people", ui, function()
    local list = {}
    local function add(key, press) list[#list + 1] = { key = key, press = press } end
    if ui.trading and reach.shown(kr, "trade") then
        if ui.canAccept then add("accept", accept) end
        add("cancel", cancel)
    end
    if not reach.shown(kr, "people") then return list end
    for i, p in ipairs(ui.near) do
        add("offer:" .. i, function() kr.ui.toast(tr("Arraste um item do inventário até aqui")) end)
        add("talk:" .. i, function() talkTo(p, i) end)
        add("invite:" .. i, function() invite(p, i) end)
    end
    if ui.inParty then
        for i, m in ipairs(ui.members) do
            if m.canLead then add("lead:" .. i, function() makeLeader(m, i) end) end
        end
    end
    if ui.invited then add("join", join) end
    if ui.inParty then
        add("share", function()
            ui.sharing = not ui.sharing
            share()
        end)
        add("leave", leave)
    end
    return list
end)
