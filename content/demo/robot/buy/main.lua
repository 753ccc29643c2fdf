-- Asks the trader beside the start for its wares in the local chat, buys
-- one of the first good and sees the purse go down; says goodbye, asks again
-- and leaves by the window's close box, which lets the trader go as the
-- button does (saying goodbye each time).
local steps = kr.use("steps")
local before

-- How many chat lines of the chosen tab show the player's goodbye.
local function goodbyes()
    local n = 0
    for row = 1, 200 do
        local t = steps.text("chat", "chat-line", row)
        if not t then break end
        if t == "Viajante: bye" then n = n + 1 end
    end
    return n
end

local function balance() return tonumber(steps.text("shop", "shop-balance")) end

local function ask()
    if not steps.typeInto("chat", "chat-input", "shop") then return false, "no chat input" end
    kr.robot.key("enter")
end

steps.run("buy", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.act("ask for the wares", ask),
    steps.waitFor("shop open", function()
        before = balance()
        return before ~= nil and steps.shown("shop", "shop-buy")
    end, 240, "no shop window with goods"),
    steps.act("buy one", function() return steps.click("shop", "shop-buy", 1) end),
    steps.waitFor("paid", function()
        local now = balance()
        return now ~= nil and now < before
    end, 240, "the balance did not go down"),
    steps.act("say goodbye", function() return steps.click("shop", "shop-close") end),
    steps.waitFor("shop closed", function() return not steps.shown("shop", "shop-buy") and goodbyes() == 1 end,
        120, "the shop stayed open"),
    steps.act("ask again", ask),
    steps.waitFor("shop open again", function() return steps.shown("shop", "shop-buy") end, 240,
        "the shop did not open again"),
    steps.act("leave by the close box", function() return steps.closeBox("shop", "shop") end),
    steps.waitFor("trader let go", function() return not steps.shown("shop", "shop-buy") and goodbyes() == 2 end,
        120, "the close box did not let the trader go")
))
