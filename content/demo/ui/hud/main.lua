-- The HUD: health, mana, level and experience, speed, conditions and the
-- target. Online it follows the world's events; offline (a world file) only
-- what exists is shown and nothing is asked of the missing world functions.

local tr = kr.tr or function(key) return key end

local online = kr.self ~= nil

-- Condition bits of the demo world and their names, lowest bit first.
local conditionNames = {
    "Atordoado", "Envenenado", "Em chamas", "Eletrizado",
    "Embriagado", "Protegido", "Lento", "Apressado",
}

local ui = kr.ui.open("hud", {
    name = "", online = online, health = 0, healthMax = 0,
    hasMana = false, mana = 0, manaMax = 0,
    level = 0, levelPercent = 0, experience = 0, speed = 0,
    conditions = {}, hasTarget = false, targetName = "", targetHealth = 0,
    x = 0, y = 0, z = 0, knowsPos = false, linkText = "", hasLinkText = false,
}).model

local function linkNote(text)
    ui.linkText = text
    ui.hasLinkText = text ~= ""
end

-- The viewpoint tile, online and offline alike.
kr.on("self.move", function(now)
    ui.x = now.x
    ui.y = now.y
    ui.z = now.z
    ui.knowsPos = true
end)

local targetId = 0

local function showStats(s)
    ui.health = s.health
    ui.healthMax = s.healthMax
    ui.level = s.level
    ui.levelPercent = s.levelPercent
    ui.experience = s.experience
    ui.speed = s.speed
end

local function showConditions(bits)
    local list = {}
    for i, name in ipairs(conditionNames) do
        if bits % 2 == 1 then list[#list + 1] = { bit = i, name = tr(name) } end
        bits = bits // 2
    end
    ui.conditions = list
end

local function showTarget(id)
    targetId = id or 0
    local who = targetId ~= 0 and kr.world.entity(targetId) or nil
    ui.hasTarget = who ~= nil
    ui.targetName = who and who.name or ""
    ui.targetHealth = who and who.health or 0
end

local function refreshAll()
    local me = kr.self()
    ui.name = me.name
    ui.x, ui.y, ui.z = me.pos.x, me.pos.y, me.pos.z
    ui.knowsPos = true
    showStats(me)
    showConditions(me.conditions)
    showTarget(me.target)
end

-- Texts made in Lua follow the language too.
kr.on("settings.change", function(group, name)
    if group == "client" and name == "lang" and online then refreshAll() end
end)

if online then
    kr.on("game.enter", refreshAll)
    kr.on("self.stats", function(now) showStats(now) end)
    kr.on("self.condition", function(bits) showConditions(bits) end)
    kr.on("self.target", function(id) showTarget(id) end)
    kr.on("entity.health", function(who, before, after)
        if who.id == targetId then ui.targetHealth = after end
    end)
    kr.on("entity.leave", function(id) if id == targetId then showTarget(0) end end)
    -- A dropped connection comes back by itself; the player is told.
    kr.on("net.lost", function(reason)
        linkNote(tr("Conexão perdida (%s); voltando...", reason))
    end)
    kr.on("net.resumed", function(seconds)
        linkNote(tr("De volta depois de %.1f s", seconds))
        kr.after(3000, function() linkNote("") end)
    end)
    kr.net.on("Mana", function(m)
        ui.hasMana = true
        ui.mana = m.value
        ui.manaMax = m.max
    end)
    refreshAll()
end

kr.use("common").followPortal(kr, "hud")

kr.export({
    mana = function() return ui.mana, ui.manaMax end,
})
