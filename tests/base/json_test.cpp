// JSON reader faults and offsets, duplicates, depth, escapes and the writer's forms.
#include "base/json.hpp"

#include <gtest/gtest.h>

namespace {

using kw::Plain;

// Folds both outcomes into one string, so a single table can expect either the written JSON or
// "error: " followed by the reader's message and offset.
std::string roundTrip(std::string_view text) {
    Plain v;
    std::string err;
    if (!kw::json::parse(text, v, err)) return "error: " + err;
    return kw::json::write(v);
}

TEST(Json, ParsesAndWritesBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"[1,2]", "[1,2]"},
        {" {} ", "{}"},
        {"[]", "{}"}, // the empty table is written as an object
        {"{\"a\":1,\"b\":[true,false,null],\"a\":2}", "{\"a\":2,\"b\":[true,false,null]}"},
        {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\u0000\\u00e9\\/\\b\\f\"", "\"\\u0000\xC3\xA9/\\u0008\\u000c\""},
        {"-0", "-0"},
        {"2.5", "2.5"},
        {"0.1", "0.10000000000000001"},
        {"1e15", "1000000000000000"}, // the "%.17g" form, same digits
        {"999999999999999", "999999999999999"},
        {"12345678901234567890", "1.2345678901234567e+19"},
        {"1e400", "null"},
        {"-1e400", "null"},
        {"1e-400", "0"},
        {"0.000001e-400", "0"},
        {"-0.0", "-0"},
        {"1E+2", "100"},
        // short decimals convert in one exact step, the rest in the general way
        {"123.456e-5", "0.00123456"},
        {"0.000123", "0.00012300000000000001"},
        {"-12.5e-3", "-0.012500000000000001"},
        {"1.5e22", "1.5e+22"},
        {"1e23", "9.9999999999999992e+22"},
        {"9007199254740993", "9007199254740992"},
        {"100000000000000000000e-5", "1000000000000000"},
        {"[1,\r\n\t2 ]", "[1,2]"},
        {"\"\x7f\xff\"", "\"\x7f\xff\""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(roundTrip(in), want) << in;
}

TEST(Json, ReportsTheFirstFaultWithItsOffset) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "expected a value at 0"},
        {"   ", "expected a value at 3"},
        {"[1,]", "bad number at 3"},
        {"{\"a\":1,}", "expected text at 7"},
        {"012", "something after the value at 1"},
        {"true x", "something after the value at 5"},
        {"-x", "bad number at 1"},
        {"1.x", "bad number at 2"},
        {"1e", "bad number at 2"},
        {"1e+", "bad number at 3"},
        {"nul", "unknown word at 0"},
        {"[tru]", "unknown word at 1"},
        {"\"\\ude00\"", "lone surrogate at 7"},
        {"\"\\ud83dx\"", "lone surrogate at 7"},
        {"\"\\ud83d\\u0041\"", "bad surrogate at 13"},
        {"\"\\ud83d\\u00\"", "short \\u at 9"},
        {"\"\\u12\"", "short \\u at 3"},
        {"\"\\u12g4\"", "bad \\u at 6"},
        {"\"\\x\"", "bad escape at 3"},
        {"\"a\x01\"", "control character in text at 3"},
        {"\"abc", "text without its end at 4"},
        {"\"a\\", "text without its end at 3"},
        {"[1 2]", "expected ',' or ']' at 3"},
        {"[1", "expected ',' or ']' at 2"},
        {"{\"a\" 1}", "expected ':' at 5"},
        {"{\"a\":1 \"b\"}", "expected ',' or '}' at 7"},
        {"{1:2}", "expected text at 1"},
        {"]", "bad number at 0"},
    };
    for (auto [in, want] : cases) {
        // The value starts as text, so the checks below show that a failed parse leaves the
        // caller's value as it was, even when part of the input had already been read.
        Plain v("untouched");
        std::string err;
        EXPECT_FALSE(kw::json::parse(in, v, err)) << in;
        EXPECT_EQ(err, want) << in;
        EXPECT_EQ(v.kind, Plain::Text) << in;
        EXPECT_EQ(v.text, "untouched") << in;
    }
}

TEST(Json, DepthLimit) {
    // Wraps the number 1 in n arrays. With n = 33 the brackets fill offsets 0 to 32, so the error
    // at 33 points at the number, the first value below the limit.
    auto nested = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
    EXPECT_EQ(roundTrip(nested(32)), nested(32));
    EXPECT_EQ(roundTrip(nested(33)), "error: too deep at 33");
    // A container at depth 32 may only be empty (and empty tables write as objects).
    EXPECT_EQ(roundTrip(std::string(33, '[') + std::string(33, ']')),
              std::string(32, '[') + "{}" + std::string(32, ']'));
    // The 34th bracket sits at offset 33, inside 33 open arrays, and is refused like the number in
    // nested(33).
    EXPECT_EQ(roundTrip(std::string(34, '[') + std::string(34, ']')), "error: too deep at 33");
}

TEST(Json, LargeObjectsKeepFirstPositionAndLaterValue) {
    std::string text = "{";
    const int n = 20000;
    // Each pair ends in a comma, which lets the repeats follow; the "last" pair closes the object
    // without one.
    for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 0; i < n; i += 7) text += "\"k" + std::to_string(i) + "\":-1,";
    text += "\"last\":0}";
    Plain v;
    std::string err;
    ASSERT_TRUE(kw::json::parse(text, v, err)) << err;
    // The repeated keys must not add fields: 20000 keys and "last" make 20001.
    ASSERT_EQ(v.fields.size(), size_t(n + 1));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(v.fields[i].name, "k" + std::to_string(i));
        ASSERT_EQ(v.fields[i].value.number, i % 7 == 0 ? -1 : i);
    }
}

TEST(Json, WriterForms) {
    // A table holding both named fields and list items is written as an object with the fields
    // alone; the item 1 does not appear.
    Plain t = Plain::makeTable();
    t.set("a", Plain::fromNumber(3));
    t.items.push_back(Plain::fromNumber(1));
    EXPECT_EQ(kw::json::write(t), "{\"a\":3}");
    Plain list = Plain::makeTable();
    list.items.push_back(Plain::fromNumber(1.5));
    // Division by zero gives infinity, which JSON cannot express, so it is written as null just
    // like the empty Plain below.
    list.items.push_back(Plain::fromNumber(1.0 / 0.0));
    list.items.push_back(Plain::fromNumber(-1e300));
    list.items.push_back(Plain());
    EXPECT_EQ(kw::json::write(list), "[1.5,null,-1.0000000000000001e+300,null]");
    std::string s;
    kw::json::appendText(s, std::string("\t\"\x01\\/\n\r", 7));
    EXPECT_EQ(s, "\"\\t\\\"\\u0001\\\\/\\n\\r\"");
}

} // namespace
