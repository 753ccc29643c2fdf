-- Login and character choice at the portal: log in (or again with the kept
-- login), remember or forget it, make an account, choose a character and
-- enter the world; back at the portal after leaving the world. Without a
-- portal (an offline world, or a login given on the command line) the
-- screens stay closed.

local tr = kr.tr or function(key) return key end

local ui = kr.ui.open("login", {
    atLogin = false, atCharacters = false, account = "", password = "", keep = false,
    hasKept = false, againText = "", message = "", hasMessage = false,
    characters = {}, newName = "",
}).model
kr.ui.open("characters")

local function say(text)
    ui.message = text or ""
    ui.hasMessage = ui.message ~= ""
end

local function showKept()
    local account, kept = nil, false
    if kr.portal then account, kept = kr.portal.kept() end
    ui.hasKept = account ~= nil and account ~= ""
    ui.againText = ui.hasKept and tr("Entrar como %s", account) or ""
    if ui.hasKept and ui.account == "" then
        ui.account = account
        ui.keep = kept == true
    end
end

-- While the portal's screens are in charge they hold the screen: every
-- other module's screens are hidden, and its keys refused, from the first
-- frame until the world is entered; then they show as they were. The focus
-- walk of "common" keeps working on the login.
local function holdScreen(on)
    kr.only(on and { "common" } or nil)
end

local function showLogin()
    ui.atCharacters = false
    ui.atLogin = true
    showKept()
    kr.ui.focus(ui.account == "" and "login-account" or "login-password")
end

function logIn()
    if ui.account == "" then return say(tr("Escreva o nome da conta")) end
    say(tr("Entrando..."))
    local started = kr.portal.login(ui.account, ui.password, ui.keep == true)
    ui.password = ""
    if not started then say(tr("Não foi possível começar a entrada")) end
end

function logInAgain()
    say(tr("Entrando..."))
    if not kr.portal.again() then say(tr("O login lembrado não serve mais; entre com a senha")) end
end

function forget()
    kr.portal.forget()
    ui.account = ""
    ui.keep = false
    showKept()
end

function enter(row)
    say("")
    if not kr.portal.enter(row.name) then say(tr("Não foi possível entrar com %s", row.name)) end
end

function create()
    if ui.newName == "" then return say(tr("Escreva o nome da nova conta")) end
    if not kr.portal.create(ui.newName, 1, -1, -1) then say(tr("O portal não aceitou o pedido")) end
end

function back()
    showLogin()
end

-- A screen closed by its close box is closed in the model too; closing the
-- character list goes back to the login.
function onClose(id)
    if id == "characters" then
        back()
    elseif id == "login" then
        ui.atLogin = false
    end
end

if kr.portal then
    kr.on("portal.characters", function(characters)
        local rows = {}
        for i, c in ipairs(characters) do
            rows[i] = { n = i, name = c.name, levelText = tr("nível %d", c.level) }
        end
        ui.characters = rows
        ui.atLogin = false
        ui.atCharacters = true
        say(#rows == 0 and tr("Esta conta não tem personagens") or "")
        showKept()
    end)
    kr.on("portal.refused", function(text, code)
        ui.atCharacters = false
        ui.atLogin = true
        say(tr("Entrada recusada: %s", text))
    end)
    kr.on("portal.result", function(kind, code, text)
        say(code == 0 and tr("Feito: %s", text) or tr("Recusado: %s", text))
    end)
    kr.on("portal.entering", function(name)
        holdScreen(false)
        ui.atLogin = false
        ui.atCharacters = false
        say("")
    end)
    kr.on("portal.back", function(reason, bye)
        holdScreen(true)
        showLogin()
        if reason ~= "" then say(tr("De volta ao portal: %s", reason)) end
    end)
    if kr.portal.waiting() then
        holdScreen(true)
        showLogin()
    end
end

-- The controls of the shown screen in focus order, each as its click.
reach = kr.use("common")
reach.focusScreen(kr, "login", ui, function()
    local list = {}
    local function add(key, press, input) list[#list + 1] = { key = key, press = press, input = input } end
    if ui.atLogin then
        add("account", logIn, "login-account")
        add("password", logIn, "login-password")
        add("keep", function() ui.keep = not ui.keep end)
        add("enter", logIn)
        if ui.hasKept then
            add("again", logInAgain)
            add("forget", forget)
        end
    elseif ui.atCharacters then
        for i, c in ipairs(ui.characters) do add("enter:" .. i, function() enter(c, i) end) end
        add("new", create, "characters-new")
        add("create", create)
        add("back", back)
    end
    return list
end)
