// Texts of speech, names and notices as the game shows them: colour marks of
// six and eight digits, named colours (known and unknown to the target's
// lookup), closing marks nested and unmatched, carriage returns, and
// letters of two, three and four bytes, which must decode to the code
// points they stand for.
#include "fuzz/seeds/seeds.hpp"
#include "text/utf8.hpp"

#include <string>
#include <vector>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::vector<std::uint32_t> wide = {0xE7, 0xE3, 0x20AC, 0x4E16, 0x1F600, 0x10FFFF};
    const std::string all =
        "\xc3\xa7\xc3\xa3\xe2\x82\xac\xe4\xb8\x96\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf";
    std::size_t at = 0;
    for (std::uint32_t c : wide)
        if (kr::text::nextCodePoint(all, at) != c) seeds.fail("a letter does not decode");

    seeds.put("speech", "[#ffcc00]Ana[/]: ol\xc3\xa1, tudo bem?\r\nsim [#00ff0080]!");
    seeds.put("named", "[$red]vermelho[/] e [$ab]nenhum[/] e [$blue][#123456]dois[/][/]");
    seeds.put("unmatched", "[/][/]texto [# e [#12345 e [#1234567g] e [$] fim[");
    // Letters followed by combining marks.
    seeds.put("letters", "[#ffffff]" + all + "[/]c\u0327A\u030a");
}
