-- A window that another module opens at load lies where the login screen
-- is: while the portal's screens are in charge it is hidden and the login
-- takes every click from the first frame on; in the world it shows again.
local steps = kr.use("steps")

kr.ui.open("cover")

local function covered() return steps.shown("portal-cover", "cover") end

local list = steps.login("demo", "demo-viajante", "Viajante")
table.insert(list, 1, steps.act("nothing over the login screen", function()
    if covered() then return false, "the window shows over the login screen" end
end))
list[#list + 1] = steps.waitFor("the window back in the world", covered, 60,
    "the window did not show in the world")
steps.run("portal-cover", list)
