-- Chat: a tab for the local talk, one per joined channel and one per private
-- talk; lines heard go to their tab, and the line written goes to the chosen
-- tab's channel or player. Texts of other players are kept as data and shown
-- literally by the screen.

local tr = kr.tr or function(key) return key end

local online = kr.game ~= nil and kr.game.say ~= nil
-- Whether a line said now reaches the world: online, and not between a lost
-- link and its return (the link drops what is said meanwhile).
local linked = online
local maxLines = 200

-- Kinds of heard lines.
local PRIVATE, CHANNEL = 3, 4

local tabs = {}          -- { key, title, kind = "local" | "channel" | "private", id, name, lines }
local chosen = 1

local ui = kr.ui.open("chat", {
    tabs = {}, lines = {}, draft = "", canLeave = false, channels = {},
}).model

local function tabRows()
    local rows = {}
    for i, t in ipairs(tabs) do
        rows[i] = { n = i, title = t.title, chosen = i == chosen, unread = t.unread }
    end
    return rows
end

local function show()
    local t = tabs[chosen]
    local lines = {}
    for i, l in ipairs(t.lines) do lines[i] = l end
    ui.tabs = tabRows()
    ui.lines = lines
    ui.canLeave = t.kind ~= "local"
end

local function findTab(key)
    for i, t in ipairs(tabs) do if t.key == key then return i, t end end
end

local function addTab(key, title, kind, fields)
    local i, t = findTab(key)
    if t then return i, t end
    t = { key = key, title = title, kind = kind, lines = {}, unread = false }
    for k, v in pairs(fields or {}) do t[k] = v end
    tabs[#tabs + 1] = t
    return #tabs, t
end

local function addLine(key, line)
    local i, t = findTab(key)
    if not t then i, t = 1, tabs[1] end
    t.lines[#t.lines + 1] = line
    if #t.lines > maxLines then table.remove(t.lines, 1) end
    if i ~= chosen then t.unread = true end
    show()
end

addTab("local", tr("Local"), "local")

function chooseTab(row, index)
    chosen = index
    tabs[index].unread = false
    show()
end

function send()
    local text = ui.draft
    if text == "" then return end
    local t = tabs[chosen]
    if not linked then
        kr.ui.toast(tr("Sem conexão: nada foi enviado"))
        return
    end
    if t.kind == "channel" then
        kr.game.say(text, t.id)
    elseif t.kind == "private" then
        kr.game.say(text, t.name)
        addLine(t.key, { text = kr.self().name .. ": " .. text, private = true })
    else
        kr.game.say(text)
    end
    ui.draft = ""
end

function askChannels()
    if online then kr.game.channels() end
end

function leaveTab()
    local t = tabs[chosen]
    if t.kind == "channel" and online then kr.game.leave(t.id) end
    if t.kind == "local" then return end
    table.remove(tabs, chosen)
    chosen = 1
    show()
end

-- The channel list window, opened at the first list.
local listOpen = false

function joinChannel(row)
    if row and online then kr.game.join(row.id) end
    closeChannels()
end

function closeChannels()
    kr.ui.set("chat-channels", { visible = false })
end

if online then
    kr.on("net.lost", function() linked = false end)
    kr.on("net.resumed", function() linked = true end)
    kr.on("chat.heard", function(speaker, text, kind, notice, line)
        local shown = speaker ~= "" and (speaker .. ": " .. text) or text
        if kind == PRIVATE then
            local key = "private:" .. speaker
            addTab(key, speaker, "private", { name = speaker })
            addLine(key, { text = shown, private = true })
        elseif kind == CHANNEL then
            addLine("channel:" .. line.channel, { text = shown })
        else
            addLine("local", { text = shown, notice = notice })
        end
    end)
    kr.on("chat.channel", function(id, name, open)
        local key = "channel:" .. id
        if open then
            addTab(key, name, "channel", { id = id })
        else
            local i = findTab(key)
            if i then table.remove(tabs, i) end
            if chosen > #tabs then chosen = 1 end
        end
        show()
    end)
    kr.on("chat.private", function(name)
        addTab("private:" .. name, name, "private", { name = name })
        show()
    end)
    kr.on("chat.channels", function(list)
        local rows = {}
        for i, c in ipairs(list) do rows[i] = { n = i, id = c.id, name = c.name } end
        ui.channels = rows
        if listOpen then
            kr.ui.set("chat-channels", { visible = true })
        else
            kr.ui.open("channels")
            listOpen = true
        end
    end)
    kr.on("game.enter", function()
        linked = true
        for _, c in ipairs(kr.world.channels()) do
            addTab("channel:" .. c.id, c.name, "channel", { id = c.id })
        end
        show()
    end)
end

kr.input.action("chat.toggle", { default = "Ctrl+T", label = "Mostrar a conversa" }, function()
    local shown = kr.ui.get("chat")
    kr.ui.set("chat", { visible = not (shown and shown.visible) })
end)

reach = kr.use("common")
reach.followPortal(kr, "chat")

local function shown(id) return reach.shown(kr, id) end

-- The controls in focus order, each as its click; the channel list's first
-- while it is open.
reach.focusScreen(kr, "chat", ui, function()
    local list = {}
    local function add(key, press, input) list[#list + 1] = { key = key, press = press, input = input } end
    if listOpen and shown("chat-channels") then
        for i, c in ipairs(ui.channels) do add("channel:" .. i, function() joinChannel(c, i) end) end
        add("close", closeChannels)
    end
    if not shown("chat") then return list end
    for i, t in ipairs(ui.tabs) do add("tab:" .. i, function() chooseTab(t, i) end) end
    add("lines", function() kr.ui.scrollToEnd("chat-lines") end)
    add("input", send, "chat-input")
    add("send", send)
    add("join", askChannels)
    if ui.canLeave then add("leave", leaveTab) end
    return list
end)

show()

kr.export({
    -- Opens a private talk with a player, as the player list or a menu asks.
    talkTo = function(name)
        addTab("private:" .. name, name, "private", { name = name })
        chosen = (findTab("private:" .. name))
        show()
    end,
})
