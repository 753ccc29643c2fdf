-- Options: the key of every input action (a click waits for the next key),
-- the interface scale, the language, reduced motion and the master volume
-- with the four channel volumes. The client keeps them in the options file,
-- so they come back after a restart.

local tr = kr.tr or function(key) return key end

local scaleChoices = { "100", "125", "150", "200" }
local langChoices = { { code = "pt", text = "Português" }, { code = "en", text = "English" } }
local volumeNames = {
    { key = "volume", text = "Volume geral" },
    { key = "volumeUi", text = "Interface" },
    { key = "volumeEffects", text = "Efeitos" },
    { key = "volumeMusic", text = "Música" },
    { key = "volumeAmbient", text = "Ambiente" },
    { key = "volumeVoice", text = "Vozes" },
}

-- The client's option values by key, from one reading of the whole list
-- (each reading makes a table for every option).
local function clientOptions()
    local values = {}
    for _, o in ipairs(kr.options.list()) do
        if o.group == "client" then values[o.key] = o.value end
    end
    return values
end

local ui = kr.ui.open("options", {
    shown = false, onKeys = true, onView = false, onSound = false, keysNote = "", actions = {}, menuX = 1160,
    scales = {}, langs = {}, reduceMotion = false, volumes = {},
}).model
kr.ui.open("menu")

-- The screen has its size once the first frame is laid out; it is looked at
-- again now and then for a window that changed size.
local function placeMenu()
    local w = kr.ui.screen().w
    if w > 0 then ui.menuX = w - 120 end
end
kr.after(0, placeMenu)
kr.every(1000, placeMenu)

local function showActions()
    local list = {}
    for _, a in ipairs(kr.input.actions()) do
        list[#list + 1] = { n = #list + 1, name = a.name, label = tr(a.label), key = a.key ~= "" and a.key or "-" }
    end
    ui.actions = list
end

local function showChoices()
    local option = clientOptions()
    local scale = tostring(option.scale)
    local rows = {}
    for i, s in ipairs(scaleChoices) do
        rows[i] = { n = i, value = s, text = s .. "%", chosen = s == scale }
    end
    ui.scales = rows
    local lang = tostring(option.lang)
    rows = {}
    for i, l in ipairs(langChoices) do rows[i] = { n = i, code = l.code, text = l.text, chosen = l.code == lang } end
    ui.langs = rows
    ui.reduceMotion = option.reduceMotion == true
    rows = {}
    for i, v in ipairs(volumeNames) do
        rows[i] = { n = i, key = v.key, text = tr(v.text), value = tonumber(option[v.key]) or 0 }
    end
    ui.volumes = rows
end

-- The choices follow settings.change; the actions are listed again at each
-- open, as modules loaded later declare theirs.
function toggleOptions()
    ui.shown = not ui.shown
    if ui.shown then
        placeMenu()
        showActions()
    end
end

function closeOptions() ui.shown = false end

-- A window closed by its title bar's close box (or Escape) is closed in the
-- model too, so that the next press of the key or the button opens it.
function onClose(id)
    if id == "options" then closeOptions() end
end

local function showPage(keys, view, sound)
    ui.onKeys, ui.onView, ui.onSound = keys, view, sound
end
function showKeys() showPage(true, false, false) end
function showView() showPage(false, true, false) end
function showSound() showPage(false, false, true) end

function rebind(row)
    ui.keysNote = tr("Pressione a nova tecla para %s (Esc cancela)", row.label)
    kr.input.capture(function(key)
        ui.keysNote = ""
        if key and key ~= "" then kr.input.bind(row.name, key) end
        showActions()
    end)
end

function resetKey(row)
    kr.input.bind(row.name, nil)
    showActions()
end

function chooseScale(row) kr.options.set("client", "scale", row.value) end
function chooseLang(row) kr.options.set("client", "lang", row.code) end
function changeMotion() kr.options.set("client", "reduceMotion", ui.reduceMotion == true) end

function changeVolume(row, index)
    local v = ui.volumes[index]
    if v then kr.options.set("client", v.key, v.value) end
end

kr.on("settings.change", function(group, name)
    if group ~= "client" then return end
    showChoices()
    if name == "lang" then showActions() end
    if name == "scale" then kr.after(0, placeMenu) end
end)
kr.on("keys.change", showActions)

kr.input.action("options.toggle", { default = "Ctrl+O", label = "Abrir as opções" }, toggleOptions)

reach = kr.use("common")
reach.followPortal(kr, "menu")

-- A volume a step of 5 up or down, as the slider moves.
local function nudgeVolume(i, step)
    local v = ui.volumes[i]
    if not v then return end
    local value = math.max(0, math.min(100, v.value + 5 * step))
    kr.options.set("client", v.key, value)
end

-- The controls in focus order, each as its click; a slider moves by the
-- arrows and by a press (up, back to 0 after 100).
reach.focusScreen(kr, "options", ui, function()
    local list = {}
    local function add(key, press, adjust) list[#list + 1] = { key = key, press = press, adjust = adjust } end
    if reach.shown(kr, "menu") then add("menu", toggleOptions) end
    if not ui.shown then return list end
    add("keys", showKeys)
    add("view", showView)
    add("sound", showSound)
    if ui.onKeys then
        for i, a in ipairs(ui.actions) do
            add("bind:" .. i, function() rebind(a, i) end)
            add("reset:" .. i, function() resetKey(a, i) end)
        end
    elseif ui.onView then
        for i, row in ipairs(ui.scales) do add("scale:" .. i, function() chooseScale(row, i) end) end
        for i, row in ipairs(ui.langs) do add("lang:" .. i, function() chooseLang(row, i) end) end
        add("motion", function()
            ui.reduceMotion = not ui.reduceMotion
            changeMotion()
        end)
    else
        for i in ipairs(ui.volumes) do
            add("volume:" .. i, function()
                local v = ui.volumes[i]
                if v then nudgeVolume(i, v.value >= 100 and -20 or 1) end
            end, function(step) nudgeVolume(i, step) end)
        end
    end
    add("close", closeOptions)
    return list
end)

placeMenu()
showChoices()

kr.export({ toggle = toggleOptions })
