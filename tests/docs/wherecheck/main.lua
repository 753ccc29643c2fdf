-- Plays the example module "where" as a player would and logs what its
-- window shows: whether it starts shown, then opened by F6 (with the tile
-- and the clock), closed by its title bar's close box, and opened again by
-- one press of F6.
local frame = 0
local box

local function shown() return kr.robot.rect("where", "where") ~= nil end

kr.on("frame", function()
    frame = frame + 1
    if frame == 5 then
        kr.log("start " .. tostring(shown()))
        if not shown() then kr.robot.key("f6") end
    elseif frame == 10 then
        box = kr.robot.rect("where", "where")
        kr.log("opened " .. tostring(box ~= nil) .. " at " ..
            tostring(kr.robot.text("where", "where-position")) .. " clock " ..
            tostring(kr.robot.text("where", "where-clock")))
        -- The close box sits at the right end of the title bar.
        if box then kr.robot.click(box.x + box.w - 10, box.y + 10) end
    elseif frame == 15 then
        kr.log("closed " .. tostring(not shown()))
        kr.robot.key("f6")
    elseif frame == 20 then
        kr.log("again " .. tostring(shown()))
    end
end)
