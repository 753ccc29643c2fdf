// The language, time and data-table functions through real modules: kr.tr's
// templates (the fixed form against Python's '%.*f'), kr.setLang's checks and
// saving, the robot clock, and kr.data over a pack built by our own builder.
#include "gameapi/data_functions.hpp"
#include "gameapi/language_functions.hpp"
#include "tests/script/host_fixture.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using kr::script::Value;
using kr::script::test::HostTest;

// Holds the C++ side of the language functions: the current code, a log of real changes and the
// settings store. The callbacks in `context` capture `this` and work on these members, so a test
// can run Lua and then read the outcome here directly.
class LanguageTest : public HostTest {
  protected:
    std::string code = "pt";
    std::vector<std::string> changes;
    kr::script::Settings settings;
    double robotClock = 0;
    kr::script::LanguageContext context{host};

    // Declares the `client.lang` option, fills the callbacks and then offers the functions to the
    // host. The option has to exist because the tests read back from `settings` what `kr.setLang`
    // saved.
    LanguageTest() {
        kr::script::Settings::Option lang;
        lang.group = "client";
        lang.name = "lang";
        lang.type = kr::script::Settings::Type::Text;
        lang.defaultValue = Value("pt");
        std::string error, warning;
        EXPECT_TRUE(settings.declare(lang, error, warning)) << error;
        // Knows a single template, and only while the code is `en`. Every other text comes back
        // unchanged, which is how an untranslated template reaches the filling step.
        context.translate = [this](const std::string& t) {
            return code == "en" && t == "Ola %s" ? std::string("Hello %s") : t;
        };
        context.code = [this] { return code; };
        context.change = [this](const std::string& c) {
            // Setting the current code again leaves no trace, so `changes` lists real switches and
            // not calls.
            if (c == code) return;
            code = c;
            changes.push_back(c);
        };
        context.settings = &settings;
        kr::script::offerLanguage(context);
    }
};

TEST(FillTemplate, Placeholders) {
    struct Case {
        const char* text;
        std::vector<Value> values;
        const char* expected;
    };
    // A form that is not understood is copied as written and uses up no value: in "%x and %s" the
    // single value "a" still goes to `%s`. The same holds for "%.2s" and for "%.f", which has no
    // digit after its point. A text given to `%d` is shown as it is, while one given to `%f`
    // becomes 0.000000.
    const Case cases[] = {
        {"%d of %d", {Value(3), Value(7.9)}, "3 of 7"},
        {"%i", {Value(-7.9)}, "-7"},
        {"%d", {Value(std::nan(""))}, "0"},
        {"%d", {Value(1e300)}, "9223372036854775807"},
        {"%.2f", {Value(2.5)}, "2.50"},
        {"%f", {}, "0.000000"},
        {"%f", {Value("x")}, "0.000000"},
        {"100%%", {}, "100%"},
        {"%.3%", {}, "%"},
        {"50%", {}, "50%"},
        {"%x and %s", {Value("a")}, "%x and a"},
        {"%.2s%s", {Value("a")}, "%.2sa"},
        {"%.f", {Value(1)}, "%.f"},
        {"%.2", {}, "%.2"},
        {"%s|%s", {}, "|"},
        {"%s %s", {Value::fromBool(true), Value("t")}, "true t"},
        {"%d", {Value("text")}, "text"},
        {"%s", {Value(2.5)}, "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kr::script::fillTemplate(c.text, c.values), c.expected) << c.text;
}

// The fixed form equals C's "%.*f" as Python writes it, for awkward values.
TEST(FillTemplate, FixedMatchesPython) {
    // 0.125 is an exact tie at two decimals and 2.675 is stored slightly below its written value,
    // so both show how rounding is done. -0.5 and -1e-7 round to a zero that keeps its minus sign,
    // and 1e21 is beyond any 64-bit integer.
    const std::array<double, 7> values{0.125, 2.675, -0.5, 1e21, 123456.789, -1e-7, 0.0};
    // The line breaks are part of the Python source, since a `for` statement cannot follow
    // `import` on the same line. The comma after the last value is allowed in a Python list.
    std::string script = "python3 -c \"import sys\nfor v in [";
    for (double v : values) script += kw::script::numberText(v) + ",";
    script += "]:\n for p in range(10): print('%.*f' % (p, v))\"";
    FILE* pipe = popen(script.c_str(), "r");
    // `popen` starts a shell, so it succeeds even where python3 is absent. That case shows up at
    // the first `fgets`, which then finds no output.
    ASSERT_NE(pipe, nullptr);
    char line[512];
    // The loops run in the same order as the script, values outside and precisions inside, so the
    // n-th line read belongs to the n-th pair. A change to one side must be made to the other;
    // there are 7 * 10 = 70 lines.
    for (double v : values)
        for (int p = 0; p < 10; ++p) {
            ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
            std::string expected(line);
            // Drops the line break that `print` puts after each number.
            expected.pop_back();
            std::string text = "%." + std::to_string(p) + "f";
            EXPECT_EQ(kr::script::fillTemplate(text, std::vector<Value>{Value(v)}), expected)
                << v << " " << p;
        }
    pclose(pipe);
}

TEST_F(LanguageTest, TranslatesFillsAndSwitches) {
    // The codes are matched exactly: other case, a region suffix, a leading space, an unknown
    // language and a number are all refused with the same message. `find` runs in plain mode, so
    // the dot in `kr.setLang` is not read as a pattern.
    load("hud", R"(
        before = kr.tr("Ola %s", "ana")
        refused = 0
        for _, c in ipairs({"EN", "pt-BR", " en", "de", 5}) do
            local ok, e = pcall(kr.setLang, c)
            if not ok and e:find("kr.setLang: the game speaks pt, en, es and pl", 1, true) then
                refused = refused + 1
            end
        end
        unchanged = kr.lang()
        kr.setLang("en") kr.setLang("en")
        after = kr.tr("Ola %s", "ana") lang = kr.lang()
        untranslated = kr.tr("%d x", 4)
    )");
    EXPECT_EQ(text("hud", "before"), "Ola ana");
    EXPECT_EQ(text("hud", "refused"), "5");
    EXPECT_EQ(text("hud", "unchanged"), "pt");
    // Two calls with "en" leave one entry, and the five refused calls leave none.
    EXPECT_EQ(changes, std::vector<std::string>{"en"});
    EXPECT_EQ(text("hud", "after"), "Hello ana");
    EXPECT_EQ(text("hud", "lang"), "en");
    // A template without a translation is still filled with its values.
    EXPECT_EQ(text("hud", "untranslated"), "4 x");
    EXPECT_EQ(settings.get("client", "lang").str, "en");
}

TEST_F(LanguageTest, RobotClockRunsFromNoon) {
    // 3725.9 seconds are 1 hour, 2 minutes and 5 seconds with the fraction dropped; counted from
    // noon this is 13:2:5.
    robotClock = 3725.9;
    // Set after `offerLanguage` has run and still used, so the functions look at the context when
    // they are called.
    context.robotSeconds = [this] { return robotClock; };
    // Only the time of day follows the robot clock. The date and the `unix` field are compared
    // with the real clock, read here just before the script runs.
    std::time_t before = std::time(nullptr);
    load("hud", R"(
        local t = kr.time()
        hms = t.hour .. ":" .. t.min .. ":" .. t.sec
        unix = t.unix day = t.day month = t.month year = t.year
    )");
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(text("hud", "hms"), "13:2:5");
    // Two seconds of tolerance cover the time that passes while the module loads.
    EXPECT_LE(std::abs(global("hud", "unix").number - double(before)), 2.0);
    EXPECT_EQ(global("hud", "day").number, local.tm_mday);
    // `tm_mon` counts from 0 and `tm_year` from 1900, while the script gets the calendar numbers.
    EXPECT_EQ(global("hud", "month").number, local.tm_mon + 1);
    EXPECT_EQ(global("hud", "year").number, local.tm_year + 1900);
}

// A pack of a numbered table, a named table and a table named like a fixed
// function, written to a temporary file and opened as the application does.
class DataTest : public HostTest {
  protected:
    kw::data::Pack pack;
    // Returned by the callback behind `kr.data.matches()`. A negative number reads as nil, 1 as
    // true and the others tried here as false.
    int answer = -1;

    // Builds the tables from source text, writes the pack and opens it into `pack`. It returns
    // void because the ASSERT macros leave the function with a plain return.
    void openPack() {
        kw::packer::PackWriter writer;
        std::string error;
        // The records of `npc` have names that look like numbers, so that number keys can be tried
        // on a named table. `count` has the same name as the function `kr.data.count`.
        const std::pair<const char*, const char*> tables[] = {
            {"item", "form numbered\nrecord sword = { power = 3 }\nrecord shield = \"s\"\n"},
            {"npc", "form named\nrecord \"7\" = \"seven\"\nrecord \"-7\" = \"minus\"\n"
                    "record \"9007199254740992\" = \"big\"\nrecord \"1\" = \"one\"\n"},
            {"count", "form named\nrecord a = 1\nrecord b = 2\nrecord c = 3\n"},
        };
        for (const auto& [name, source] : tables)
            ASSERT_TRUE(kw::databuild::addTable(writer, name, name, source, {}, error)) << error;
        std::string path = (root.path / "data.pack").string();
        ASSERT_TRUE(writer.write(path, false, error)) << error;
        ASSERT_TRUE(pack.open(path, error, true)) << error;
    }
};

TEST_F(DataTest, KeysByNumberAndName) {
    openPack();
    // Set by hand before the script runs, so the expected hash is known: 255 is printed as sixteen
    // hex digits with leading zeros.
    pack.digest = 255;
    kr::script::offerData(host, &pack, [this] { return answer; });
    // Records of the numbered table answer to their position from 1 and to their name, so 1 and
    // "sword" find the same one, but the text "1" finds nothing. In the named table a whole number
    // is turned into its decimal text: 2^53 finds "9007199254740992" and 7.5 finds nothing. `show`
    // makes every result a string, because `table.concat` does not accept nil.
    load("hud", R"(
        local function show(v)
            if type(v) == "table" then return v.power and ("power" .. v.power) or "table" end
            return tostring(v)
        end
        local item, npc = kr.data.item, kr.data.npc
        local keys = {1, 1.0, 2, 3, 0, -3, 2.5, 0/0, 2^53 + 2, "1", "shield", "sword"}
        items = {}
        for i, k in ipairs(keys) do items[i] = show(item(k)) end
        local named = {7, -7, 7.5, 2^53, "7", 1}
        npcs = {}
        for i, k in ipairs(named) do npcs[i] = show(npc(k)) end
        noKey = select(2, pcall(item)) boolKey = select(2, pcall(npc, true))
        counts = kr.data.count("count") .. " " .. kr.data.count("item") .. " " ..
                 tostring(kr.data.count("none")) .. " " .. tostring(kr.data.count())
        itemKeys = table.concat(kr.data.keys("item"), ",")
        npcKeys = table.concat(kr.data.keys("npc"), ",")
        tables = table.concat(kr.data.tables(), ",")
        hash = kr.data.hash()
        unknown = tostring(kr.data.matches())
        items = table.concat(items, ",") npcs = table.concat(npcs, ",")
    )");
    // Keys 1, 1.0, 2, 3, 0, -3, 2.5, NaN, 2^53 + 2, "1", "shield", "sword".
    EXPECT_EQ(text("hud", "items"), "power3,power3,s,nil,nil,nil,nil,nil,nil,nil,s,power3");
    // Keys 7, -7, 7.5, 2^53, "7", 1.
    EXPECT_EQ(text("hud", "npcs"), "seven,minus,nil,big,seven,one");
    EXPECT_NE(text("hud", "noKey").find("kr.data.item(key): the key is a number or a text"),
              std::string::npos);
    EXPECT_NE(text("hud", "boolKey").find("kr.data.npc(key): the key is a number or a text"),
              std::string::npos);
    // `kr.data.count` is still the function although a table has that name. An unknown table and a
    // missing argument both give nil.
    EXPECT_EQ(text("hud", "counts"), "3 2 nil nil");
    // The numbered table gives shield before sword although sword was declared first. The keys of
    // the named table come in the order declared.
    EXPECT_EQ(text("hud", "itemKeys"), "shield,sword");
    EXPECT_EQ(text("hud", "npcKeys"), "7,-7,9007199254740992,1");
    EXPECT_EQ(text("hud", "tables"), "count,item,npc");
    EXPECT_EQ(text("hud", "hash"), "00000000000000ff");
    EXPECT_EQ(text("hud", "unknown"), "nil");
}

TEST_F(DataTest, WithoutPackAndMatchAnswers) {
    kr::script::offerData(host, nullptr, [this] { return answer; });
    std::string results;
    // Adding 5 keeps the module names distinct and free of a minus sign: -5 becomes m0 and 2
    // becomes m7.
    for (int a : {-1, -5, 0, 1, 2}) {
        answer = a;
        load("m" + std::to_string(a + 5), "v = tostring(kr.data.matches())");
        results += text("m" + std::to_string(a + 5), "v") + " ";
    }
    EXPECT_EQ(results, "nil nil false true false ");
    // Without a pack the list of tables is empty rather than nil, while the hash, count, keys and
    // the table lookup itself are nil.
    load("hud", R"(
        tables = #kr.data.tables() hash = tostring(kr.data.hash())
        count = tostring(kr.data.count("item")) keys = tostring(kr.data.keys("item"))
        itemFn = tostring(kr.data.item)
    )");
    EXPECT_EQ(text("hud", "tables"), "0");
    EXPECT_EQ(text("hud", "hash"), "nil");
    EXPECT_EQ(text("hud", "count"), "nil");
    EXPECT_EQ(text("hud", "keys"), "nil");
    EXPECT_EQ(text("hud", "itemFn"), "nil");
}

} // namespace
