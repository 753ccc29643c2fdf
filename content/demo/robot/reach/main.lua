-- Every control of the demo's screens reached by the focus walk, by the
-- keyboard alone (Tab, Enter and typing) and again by the gamepad alone (the
-- right shoulder, the d-pad and A): for each screen a table of its controls,
-- walked to the walk's end, each control found under the highlight (the
-- ring's place is the control's place). One control per screen is then used
-- through the walk, and does what its click does. The login itself is typed
-- and pressed by the keyboard.
local steps = kr.use("steps")

-- The controls of each screen: module, id, how many (rows).
local screens = {
    login = { { "login", "login-account" }, { "login", "login-password" }, { "login", "login-keep" },
              { "login", "login-enter" } },
    characters = { { "login", "characters-enter" }, { "login", "characters-new" },
                   { "login", "characters-create" }, { "login", "characters-back" } },
    chat = { { "chat", "chat-tab" }, { "chat", "chat-lines" }, { "chat", "chat-input" }, { "chat", "chat-send" },
             { "chat", "chat-join" } },
    channels = { { "chat", "chat-channel", "all" }, { "chat", "chat-channel-close" } },
    inventory = { { "inventory", "inventory-slot", 10 } },
    containers = { { "inventory", "container-close" }, { "inventory", "container-slot", "all" } },
    menu = { { "options", "menu-options" } },
    map = { { "map", "map-mini" }, { "map", "map-closer" }, { "map", "map-farther" }, { "map", "map-mark" },
            { "map", "map-world-open" } },
    world = { { "map", "map-world-view" }, { "map", "map-world-close" } },
    keys = { { "options", "options-page-keys" }, { "options", "options-page-view" },
             { "options", "options-page-sound" }, { "options", "options-bind", "all" },
             { "options", "options-reset", "all" }, { "options", "options-close" } },
    view = { { "options", "options-scale", 4 }, { "options", "options-lang", 2 }, { "options", "options-motion" } },
    sound = { { "options", "options-volume", 6 } },
    shop = { { "shop", "shop-count" }, { "shop", "shop-buy", "all" }, { "shop", "shop-close" } },
}

local function walkAll(way, names) return steps.focusWalk(way, screens, names) end
local walkTo, press = steps.focusTo, steps.focusPress

steps.run("reach", steps.join(
    steps.waitFor("login screen", function() return steps.shown("login", "login-account") end, 300,
        "the login screen did not show"),
    steps.act("connect the pad", function() kr.robot.pad("", 0, 0, 0, 0, 0, 0) end),
    steps.pause(3),
    walkAll("pad", { "login" }),
    walkAll("keyboard", { "login" }),
    -- The login typed and pressed by the keyboard alone.
    walkTo("keyboard", "login", "login-account"),
    steps.act("type the account", function() kr.robot.type("demo") end),
    walkTo("keyboard", "login", "login-password"),
    steps.act("type the password", function() kr.robot.type("demo-viajante") end),
    steps.act("capture the typed fields", function() kr.robot.capture("reach-login-typed.krcp") end),
    walkTo("keyboard", "login", "login-enter"),
    steps.act("capture the highlight", function() kr.robot.capture("reach-login.krcp") end),
    press("keyboard"),
    steps.waitFor("characters listed", function() return steps.shown("login", "characters-enter") end, 300,
        "Enter on the login button did not log in"),
    steps.act("capture the characters", function() kr.robot.capture("reach-characters.krcp") end),
    walkAll("keyboard", { "characters" }),
    walkAll("pad", { "characters" }),
    walkTo("pad", "login", "characters-enter", 1),
    press("pad"),
    steps.waitFor("in the world", function()
        return steps.shown("hud", "hud-name") and steps.text("hud", "hud-name") == "Viajante"
    end, 600, "A on the first character did not enter the world"),
    steps.pause(10),
    walkAll("keyboard", { "chat", "inventory", "menu", "map" }),
    walkAll("pad", { "chat", "inventory", "menu", "map" }),

    -- The options: a page button each way, the close button by the keyboard.
    walkTo("keyboard", "options", "menu-options"),
    press("keyboard"),
    steps.waitFor("options opened", function() return steps.shown("options", "options-page-keys") end, 60,
        "Enter on the menu button did not open the options"),
    walkAll("keyboard", { "keys" }),
    walkAll("pad", { "keys" }),
    walkTo("keyboard", "options", "options-page-view"),
    press("keyboard"),
    steps.waitFor("interface page", function() return steps.shown("options", "options-scale", 4) end, 60,
        "Enter on the interface page button did not show it"),
    walkAll("keyboard", { "view" }),
    walkAll("pad", { "view" }),
    walkTo("pad", "options", "options-page-sound"),
    press("pad"),
    steps.waitFor("sound page", function() return steps.shown("options", "options-volume", 6) end, 60,
        "A on the sound page button did not show it"),
    walkAll("keyboard", { "sound" }),
    walkAll("pad", { "sound" }),
    walkTo("keyboard", "options", "options-close"),
    press("keyboard"),
    steps.waitFor("options closed", function() return not steps.shown("options", "options-close") end, 60,
        "Enter on the close button did not close the options"),

    -- The world map.
    walkTo("pad", "map", "map-world-open"),
    press("pad"),
    steps.waitFor("world map shown", function() return steps.shown("map", "map-world-view") end, 60,
        "A on the world map button did not show it"),
    walkAll("keyboard", { "world", "map" }),
    walkAll("pad", { "world", "map" }),
    walkTo("keyboard", "map", "map-world-close"),
    press("keyboard"),
    steps.waitFor("world map closed", function() return not steps.shown("map", "map-world-view") end, 60,
        "Enter on the world map's close button did not close it"),

    -- The channel list.
    walkTo("keyboard", "chat", "chat-join"),
    press("keyboard"),
    steps.waitFor("channels listed", function() return steps.shown("chat", "chat-channel") end, 300,
        "Enter on the channels button did not list the channels"),
    walkAll("keyboard", { "channels", "chat" }),
    walkAll("pad", { "channels", "chat" }),
    walkTo("pad", "chat", "chat-channel-close"),
    press("pad"),
    steps.waitFor("channels closed", function() return not steps.shown("chat", "chat-channel") end, 60,
        "A on the channel list's close button did not close it"),

    -- A container: the bag of the first slot, used by A.
    walkTo("pad", "inventory", "inventory-slot", 1),
    press("pad"),
    steps.waitFor("bag open", function() return steps.shown("inventory", "container-slot") end, 300,
        "A on the first slot did not open the bag"),
    walkAll("keyboard", { "inventory", "containers" }),
    walkAll("pad", { "inventory", "containers" }),
    walkTo("keyboard", "inventory", "container-close"),
    press("keyboard"),
    steps.waitFor("bag closed", function() return not steps.shown("inventory", "container-slot") end, 300,
        "Enter on the bag's close button did not close it"),

    -- The shop, asked for by typing in the chat.
    walkTo("keyboard", "chat", "chat-input"),
    steps.act("type the wares' word", function() kr.robot.type("shop") end),
    steps.act("send it", function() kr.robot.key("enter") end),
    steps.waitFor("shop open", function() return steps.shown("shop", "shop-buy") end, 300,
        "no shop window with goods"),
    walkAll("keyboard", { "shop" }),
    walkAll("pad", { "shop" }),
    walkTo("pad", "shop", "shop-close"),
    press("pad"),
    steps.waitFor("shop closed", function() return not steps.shown("shop", "shop-buy") end, 120,
        "A on the shop's goodbye did not close it")
))
