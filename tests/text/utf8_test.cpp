// UTF-8 decoding: valid sequences of every length, and each way a sequence
// can be wrong, with where the cursor lands.
#include "text/utf8.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::uint32_t> decode(std::string_view text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) out.push_back(kr::text::nextCodePoint(text, i));
    return out;
}

constexpr std::uint32_t R = kr::text::kReplacement;

TEST(Utf8Test, DecodesByTheTable) {
    struct Case {
        std::string bytes;
        std::vector<std::uint32_t> points;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"\x7f", {0x7F}},
        {"\xc2\x80", {0x80}},
        {"\xc4\x85\xc5\x82", {0x105, 0x142}}, // ą ł
        {"\xe2\x80\xa6", {0x2026}},
        {"\xef\xbf\xbd", {0xFFFD}},
        {"\xf0\x9f\x98\x80", {0x1F600}},
        {"\xf4\x8f\xbf\xbf", {0x10FFFF}},
        {"\xc3\x28", {R, '('}},             // not a continuation: only the lead goes
        {"\xe0\x80\x80", {R, R, R}},        // overlong
        {"\xc0\xaf", {R, R}},               // overlong two-byte
        {"\xed\xa0\x80", {R, R, R}},        // a surrogate
        {"\xf4\x90\x80\x80", {R, R, R, R}}, // above U+10FFFF
        {"\xf0\x90\x80", {R, R, R}},        // cut by the end
        {"\xe2\x82", {R, R}},
        {"\x80", {R}}, // a lone continuation
        {"\xf8\x88\x80\x80\x80", {R, R, R, R, R}},
        {"\xff", {R}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.points) << c.bytes;
}

TEST(Utf8Test, MovesPastValidSequencesWhole) {
    const std::string_view text = "x\xe2\x80\xa6y";
    std::size_t i = 1;
    EXPECT_EQ(kr::text::nextCodePoint(text, i), 0x2026u);
    EXPECT_EQ(i, 4u);
    i = 2; // inside the sequence
    EXPECT_EQ(kr::text::nextCodePoint(text, i), R);
    EXPECT_EQ(i, 3u);
}

} // namespace
