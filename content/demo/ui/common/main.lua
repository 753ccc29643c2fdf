-- What the demo's screens share: each function takes the calling module's
-- kr table, as screens and listeners belong to the module that made them.
local M = {}

-- Hides the root `id` of the caller at the portal's screens and shows it in
-- the world.
function M.followPortal(kr, id)
    local function show(on) kr.ui.set(id, { visible = on }) end
    if kr.portal and kr.portal.waiting() then show(false) end
    kr.on("game.enter", function() show(true) end)
    kr.on("portal.back", function() show(false) end)
end

kr.export(M)
