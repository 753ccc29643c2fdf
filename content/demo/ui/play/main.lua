-- Playing on the map: a left click walks to the tile, a right click on a
-- creature attacks it (again: stops), on a tile uses its top thing (a
-- container opens). Offline only walking is there, and only what the world
-- file allows.

local tr = kr.tr or function(key) return key end

local function walkTo(tile)
    if kr.game and kr.game.walkTo then
        local steps = kr.game.walkTo(tile)
        if steps == nil then kr.ui.toast(tr("Não há caminho até lá")) end
    end
end

local function attack(creature)
    if not (kr.game and kr.game.target and kr.self) then return end
    local me = kr.self()
    kr.game.target(me.target == creature.id and 0 or creature.id)
end

local function useTop(tile)
    if not (kr.world and kr.world.tile and kr.game.use) then return end
    local things = kr.world.tile(tile)
    if things[1] then kr.game.use(things[1]) end
end

kr.on("world.click", function(tile, button, creature)
    if button == "left" then
        walkTo(tile)
    elseif button == "right" then
        if creature and creature.kind ~= "player" then attack(creature) else useTop(tile) end
    end
end)
