-- The shop: opens when a trader shows its wares ("shop" said beside one),
-- buys and sells a count at a time, and says goodbye. An empty shop says so.

local tr = kr.tr or function(key) return key end
local online = kr.world ~= nil and kr.world.shop ~= nil

local ui = kr.ui.open("shop", {
    open = false, title = "", balance = 0, count = "1", goods = {}, noGoods = false,
    sellable = {}, message = "", hasMessage = false,
}).model

local function say(text)
    ui.message = text or ""
    ui.hasMessage = ui.message ~= ""
end

local function show()
    local shop = kr.world.shop()
    if not shop then
        ui.open = false
        return
    end
    local goods, prices = {}, {}
    for i, g in ipairs(shop.goods) do
        goods[i] = { n = i, type = g.type, tag = g.tag, name = g.name, buy = g.buy }
        prices[g.type] = g
    end
    local sellable = {}
    for _, s in ipairs(shop.sellable) do
        local g = prices[s.type]
        if g and g.sell > 0 and s.count > 0 then
            sellable[#sellable + 1] = { n = #sellable + 1, type = s.type, count = s.count, tag = g.tag, name = g.name, sell = g.sell }
        end
    end
    ui.title = tr("Loja")
    ui.goods = goods
    ui.noGoods = #goods == 0
    ui.sellable = sellable
    ui.balance = shop.balance
    ui.open = true
end

local function count()
    local n = math.tointeger(tonumber(ui.count) or 0) or 0
    if n < 1 or n > 100 then
        say(tr("A quantidade vai de 1 a 100"))
        return nil
    end
    return n
end

function buy(row)
    local n = count()
    if not n then return end
    if n * row.buy > ui.balance then return say(tr("Dinheiro insuficiente")) end
    say("")
    kr.game.buy({ type = row.type, tag = row.tag }, n)
end

function sell(row)
    local n = count()
    if not n then return end
    say("")
    kr.game.sell({ type = row.type, tag = row.tag }, math.min(n, row.count))
end

function leave()
    kr.game.closeShop()
    kr.game.say("bye")
    ui.open = false
end

-- The shop's close box leaves the trader as its button does.
function onClose(id)
    if id == "shop" then leave() end
end

if online then
    kr.on("shop.open", show)
    kr.on("shop.goods", show)
    kr.on("shop.close", function() ui.open = false end)
    kr.on("game.leave", function() ui.open = false end)
end

-- The controls in focus order, each as its click.
reach = kr.use("common")
reach.focusScreen(kr, "shop", ui, function()
    local list = {}
    local function add(key, press, input) list[#list + 1] = { key = key, press = press, input = input } end
    if not ui.open then return list end
    add("count", nil, "shop-count")
    for i, g in ipairs(ui.goods) do add("buy:" .. i, function() buy(g, i) end) end
    for i, s in ipairs(ui.sellable) do add("sell:" .. i, function() sell(s, i) end) end
    add("close", leave)
    return list
end)
