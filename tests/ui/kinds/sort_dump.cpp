// Prints 1,000 generated table columns with the row order the table's sort
// gives each, ascending or descending, for sort_oracle.py to check against
// Python's stable sort under the same number rule. Cells are hex encoded.
#include "ui/view.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace kr::ui;

namespace {

// Texts on the border between number and string: spaces before and after, signs, missing digits,
// exponents out of range. Pairs that compare equal, such as 1.5 and 1.50 or Apple and APPLE, show
// whether ties keep their order.
const char* const kPieces[] = {"Nan", "nan", "inf",   "-inf",   "0x10",  " 5",  "5 ",
                               "",    "1e2", "1e999", "1e-999", "+3",    ".5",  "5.",
                               "-0",  "0",   "Apple", "apple",  "APPLE", "b",   "\xC3\xA9",
                               "10",  "9",   "abc",   "ab",     "\t7",   "1.5", "1.50",
                               "-",   ".",   "e5",    "3e",     "Zz",    "[",   "_"};

// A xorshift generator with a fixed seed, so each run prints the same columns. The state must not
// be zero, or it would stay zero.
struct Rng {
    std::uint32_t s = 2463534242u;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// Half the cells come from the table above, a quarter are fractions and a quarter are random
// strings of 0 to 3 characters.
std::string cell(Rng& r) {
    const std::uint32_t k = r.next() % 4;
    if (k < 2) return kPieces[r.next() % std::size(kPieces)];
    char buf[32];
    if (k == 2) {
        const double v = double(int(r.next() % 2001) - 1000) / double(1 + r.next() % 8);
        // to_chars writes no terminator, so the returned pointer marks the end.
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
    std::string t;
    for (std::uint32_t n = r.next() % 4; n > 0; --n) t += char("aAbBzZ0 9"[r.next() % 9]);
    return t;
}

} // namespace

int main() {
    Rng rng;
    std::vector<std::string> cells;
    View view;
    std::string error;
    if (!view.openMarkup("table#t each={items as it} {\n column field=v\n}", error, 1)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Answers items with the length and a path such as items.12.v with cells[11]. The cells are
    // captured by reference, so refilling the vector is enough for the next refresh.
    view.bindModule(1, [&cells](std::string_view path) {
        View::Resolved r;
        if (path == "items") r.length = cells.size();
        const std::size_t dot = path.find('.', 6);
        std::size_t i = 0;
        if (path.size() > 6 && dot != std::string_view::npos &&
            std::from_chars(path.data() + 6, path.data() + dot, i).ec == std::errc() && i >= 1 &&
            i <= cells.size())
            r.text = cells[i - 1];
        return r;
    });
    Element& table = *view.find("t", 1);
    for (int column = 0; column < 1000; ++column) {
        cells.clear();
        for (std::uint32_t n = 1 + rng.next() % 40; n > 0; --n) cells.push_back(cell(rng));
        const bool descending = column % 2 == 1;
        // Clearing the sort first drops the previous column's row order, so the new one is built
        // from the new cells.
        table.attributes.set("sort", "");
        view.refreshModule(1);
        table.attributes.set("sort", descending ? "-v" : "v");
        view.refreshModule(1);
        std::printf("column %s\n", descending ? "desc" : "asc");
        for (const std::string& c : cells) {
            std::printf("cell ");
            // Unsigned bytes keep values above 127 at two digits, since a negative char would
            // print as a longer number.
            for (unsigned char b : c) std::printf("%02x", b);
            std::printf("\n");
        }
        std::printf("order");
        for (std::int32_t i : table.firstList()->list->rowOrder) std::printf(" %d", i);
        std::printf("\n");
    }
    return 0;
}
