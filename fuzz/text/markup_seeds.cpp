// Texts of speech, names and notices as the game shows them: colour marks of
// six and eight digits, named colours (known and unknown to the target's
// lookup), closing marks nested and unmatched, carriage returns, and
// letters of two, three and four bytes. Each must decode to the code points
// it was made from.
#include "fuzz/seeds/seeds.hpp"
#include "text/utf8.hpp"

#include <string>
#include <vector>

namespace {

void appendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string letters(std::initializer_list<std::uint32_t> codePoints) {
    std::string out;
    for (std::uint32_t c : codePoints) appendCodePoint(out, c);
    return out;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::vector<std::uint32_t> wide = {0xE7, 0xE3, 0x20AC, 0x4E16, 0x1F600, 0x10FFFF};
    std::string all;
    for (std::uint32_t c : wide) appendCodePoint(all, c);
    std::size_t at = 0;
    for (std::uint32_t c : wide)
        if (kr::text::nextCodePoint(all, at) != c) seeds.fail("a letter does not decode back");

    seeds.put("speech",
              "[#ffcc00]Ana[/]: ol" + letters({0xE1}) + ", tudo bem?\r\nsim [#00ff0080]!");
    seeds.put("named", "[$red]vermelho[/] e [$ab]nenhum[/] e [$blue][#123456]dois[/][/]");
    seeds.put("unmatched", "[/][/]texto [# e [#12345 e [#1234567g] e [$] fim[");
    seeds.put("letters", "[#ffffff]" + all + "[/]" + letters({0x63, 0x327, 0x41, 0x30A}));
}
