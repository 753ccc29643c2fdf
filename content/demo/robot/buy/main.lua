-- Asks the trader beside the start for its wares in the local chat, buys
-- one of the first good and sees the purse go down.
local steps = kr.use("steps")
local before

local function balance() return tonumber(steps.text("shop", "shop-balance")) end

steps.run("buy", steps.join(
    steps.login("demo", "demo-viajante", "Viajante"),
    steps.act("ask for the wares", function()
        if not steps.typeInto("chat", "chat-input", "shop") then return false, "no chat input" end
        kr.robot.key("enter")
    end),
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
    steps.waitFor("shop closed", function() return not steps.shown("shop", "shop-buy") end, 120,
        "the shop stayed open")
))
