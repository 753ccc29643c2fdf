// Module cards: the parser's outcomes as one table, and the tokenizer's
// bytes, texts and line numbers.
#include "script/card.hpp"

#include <gtest/gtest.h>

namespace kr::script {
namespace {

// Feeds card texts to parseCard and cardTokens and compares the results, down to the line number
// in each error message. A parse ends either in a filled ModuleCard or in one message with the
// card left as it was; the tokenizer gives a list of words, quoted texts and marks closed by an
// End token. The cases share no state between tests, but the test of the fields reuses one card on
// purpose to see old values cleared.
struct CardCase {
    std::string text;
    std::string outcome; // "line N: message", or "ok" for a card that parses
};

TEST(Card, TableOfOutcomes) {
    // The byte order mark of UTF-8. It is not skipped, so a card that starts with it fails at its
    // first byte, EF.
    const std::string bom = "\xEF\xBB\xBF";
    const CardCase cases[] = {
        {"", "line 1: a card starts with module \"name\" {"},
        {"module hud {}", "ok"},
        {"module \"hud\" { }", "ok"},
        {"module Hud { }", "line 1: 'Hud' is no module name (lower case letters, digits, _ - .)"},
        {"module \"\" { }", "line 1: '' is no module name (lower case letters, digits, _ - .)"},
        {"module .. { }", "line 1: '..' is no module name (lower case letters, digits, _ - .)"},
        {"module hud { , , version: 1, , }", "ok"},
        {"module hud { requires: [ a b, , c, ] }", "ok"},
        {"module hud { requires: [ \"a\" \"b\" \"c\" ] }", "ok"},
        {"module hud { requires: chat }", "line 1: requires takes a list: [\"hud\", \"chat\"]"},
        {"module hud { requires: [Chat] }", "line 1: 'Chat' is no module name"},
        {"module hud { requires: [\"..\"] }", "line 1: '..' is no module name"},
        {"module hud { requires: [hud] }", "line 1: a module cannot require itself"},
        {"module hud { requires: [a, a] }", "line 1: 'a' is required twice"},
        {"module hud { requires: [a: b] }", "line 1: requires lists module names"},
        {"module hud { requires: [a", "line 1: requires lists module names"},
        {"module hud {\n load:\n\n ingame }",
         "line 2: load is always, in-game or on-demand, not 'ingame'"},
        {"module hud { script: \"ui/main.lua\" }",
         "line 1: script names a .lua file of the module's own folder"},
        {"module hud { script: main.LUA }",
         "line 1: script names a .lua file of the module's own folder"},
        {"module hud { script: .lua }",
         "line 1: script names a .lua file of the module's own folder"},
        {"module hud { script: \"a\\\\b.lua\" }",
         "line 1: script names a .lua file of the module's own folder"},
        {"module hud { script: a.lua }", "ok"},
        {"module hud { color: red }",
         "line 1: the card has no key 'color' (version, requires, load, script)"},
        {"module hud { color: { }", "line 1: color needs a value"},
        {"module hud {\nversion: 1\nversion: 2 }", "line 3: 'version' is given twice"},
        {"module hud { colr: 1 colr: 2 }",
         "line 1: the card has no key 'colr' (version, requires, load, script)"},
        {"module hud { } # end", "ok"},
        {"module hud { } extra", "line 1: nothing may follow the card"},
        {"module hud { };", "line 1: unexpected ';'"},
        {"module hud {\n version: 1\n", "line 3: the card has no closing '}'"},
        {"module hud { \"version\": 1 }", "line 1: expected a key"},
        {"module hud { version 1 }", "line 1: expected ':' after version"},
        {"module hud version", "line 1: expected '{' after the name"},
        {"module { }", "line 1: the module needs a name"},
        {bom + "module hud {}", "line 1: unexpected '\xEF'"},
        {"module\n\"hud { }", "line 2: text without its closing quote"},
    };
    for (const CardCase& c : cases) {
        ModuleCard card;
        // A marker that shows whether a failed parse wrote to the card; on success the parser
        // replaces it, so it is checked after failures alone.
        card.name = "untouched";
        std::string error;
        bool ok = parseCard(c.text, card, error);
        EXPECT_EQ(ok ? "ok" : error, c.outcome) << c.text;
        if (!ok) {
            EXPECT_EQ(card.name, "untouched") << c.text;
        }
    }
}

TEST(Card, FieldsOfACompleteCard) {
    ModuleCard card;
    std::string error;
    ASSERT_TRUE(parseCard("module hud {\n  version: \"1.4\",\n  requires: [\"chat\", bars],\n"
                          "  load: in-game,\n  script: \"hud.lua\"\n}\n",
                          card, error))
        << error;
    EXPECT_EQ(card.name, "hud");
    EXPECT_EQ(card.version, "1.4");
    EXPECT_EQ(card.required, (std::vector<std::string>{"chat", "bars"}));
    EXPECT_EQ(card.load, LoadMode::InGame);
    EXPECT_EQ(card.script, "hud.lua");

    // The card still holds everything from the parse above, so the empty values prove that a parse
    // resets keys the new text leaves out.
    ASSERT_TRUE(parseCard("module hud {}", card, error));
    EXPECT_EQ(card.version, "");
    EXPECT_TRUE(card.required.empty());
    EXPECT_EQ(card.load, LoadMode::Always);
    EXPECT_EQ(card.script, "");

    // No comma is needed between the value of one key and the next key, and 1.4.2 needs no quotes.
    ASSERT_TRUE(parseCard("module hud { load: on-demand version: 1.4.2 }", card, error));
    EXPECT_EQ(card.load, LoadMode::OnDemand);
    EXPECT_EQ(card.version, "1.4.2");
    EXPECT_EQ(loadModeName(LoadMode::OnDemand), "on-demand");
    // A value outside the named modes still gets a name, that of the default mode.
    EXPECT_EQ(loadModeName(LoadMode(7)), "always");
}

TEST(Card, ModuleNameRule) {
    // A point may stand inside a name but not at its start, and a digit may come first.
    for (std::string_view good : {"hud", "a", "chat-2", "my_mod.v2", "0"})
        EXPECT_TRUE(isModuleName(good)) << good;
    // The last name is refused for its bytes C3 A9: letters outside ASCII do not count as lower
    // case.
    for (std::string_view bad : {"", ".", "..", ".hidden", "Hud", "a b", "a/b", "caf\xC3\xA9"})
        EXPECT_FALSE(isModuleName(bad)) << bad;
}

TEST(CardTokens, KindsTextsAndLines) {
    std::vector<CardToken> tokens;
    std::string error;
    ASSERT_TRUE(
        cardTokens("module \"a\\\"b\\\\c\\n\" # note\r\n{\t:\n\"x\\\ny\" 1.4", tokens, error))
        << error;
    using Kind = CardToken::Kind;
    struct Want {
        Kind kind;
        std::string text;
        int line;
    };
    const Want want[] = {{Kind::Word, "module", 1}, {Kind::Text, "a\"b\\cn", 1},
                         {Kind::Mark, "{", 2},      {Kind::Mark, ":", 2},
                         {Kind::Text, "x\ny", 3},   {Kind::Word, "1.4", 4},
                         {Kind::End, "", 4}};
    // Has to stop the test on a mismatch, since the loop indexes `want` by the number of tokens.
    ASSERT_EQ(tokens.size(), std::size(want));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].kind, want[i].kind) << i;
        EXPECT_EQ(tokens[i].text, want[i].text) << i;
        EXPECT_EQ(tokens[i].line, want[i].line) << i;
    }
}

TEST(CardTokens, Faults) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string("a\fb"), "line 1: unexpected '\f'"},
        {std::string("a\vb"), "line 1: unexpected '\v'"},
        {std::string("\n\na\0b", 5), std::string("line 3: unexpected '\0'", 22)},
        {"x\n\x80", "line 2: unexpected '\x80'"},
        {"\"caf\xC3\xA9\" \xFF", "line 1: unexpected '\xFF'"},
        {"\"open\\", "line 1: text without its closing quote"},
        {"\n\"open\nclosed\"", "line 2: text without its closing quote"},
        {"\"a\\\n\\\nb\" ;", "line 3: unexpected ';'"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<CardToken> tokens;
        std::string error;
        EXPECT_FALSE(cardTokens(text, tokens, error)) << text;
        EXPECT_EQ(error, message);
        // A failed run still closes its list with End, so a reader that walks up to End stops
        // there too. The check comes first because back() on an empty vector is undefined.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().kind, CardToken::Kind::End);
    }
    std::vector<CardToken> tokens;
    std::string error;
    ASSERT_TRUE(cardTokens("", tokens, error));
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].line, 1);
}

} // namespace
} // namespace kr::script
