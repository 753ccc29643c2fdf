// Nested data in the lists target's form: each node a byte (its cell's
// length and whether it has a key, is open and holds children) and its
// cell, a byte with the low bits clear closing the node's children. The
// trees: a flat list of cells to sort (numbers, words, letters of two
// bytes, empty cells and repeats), a deep open chain, and a wide tree of
// closed and open branches.
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

enum Flag : unsigned { Keyed = 8, Open = 16, Parent = 32 };

class Tree {
  public:
    explicit Tree(kwfuzz::Seeds& seeds) : seeds_(seeds) {}

    // A node; with Parent the nodes until `close` are its children.
    Tree& node(std::string_view cell, unsigned flags = Keyed) {
        if (cell.size() > 5) seeds_.fail("a cell longer than five bytes");
        for (unsigned b = 0; b < 256; ++b)
            if ((b & 3) != 0 && b % 6 == cell.size() && (b & (Keyed | Open | Parent)) == flags) {
                bytes.push_back(static_cast<std::uint8_t>(b));
                bytes.insert(bytes.end(), cell.begin(), cell.end());
                return *this;
            }
        seeds_.fail("no byte for a node");
    }
    Tree& close() {
        bytes.push_back(0);
        return *this;
    }

    kw::Bytes bytes;

  private:
    kwfuzz::Seeds& seeds_;
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    Tree flat(seeds);
    for (const char* cell : {"b", "a10", "a9", "\xc3\xa7", "", "a9", "Zulu", "0", "-1", "a"})
        flat.node(cell);
    seeds.put("flat", flat.bytes);

    Tree deep(seeds);
    for (int i = 0; i < 40; ++i) deep.node(std::to_string(i), Keyed | Open | Parent);
    deep.node("leaf");
    seeds.put("deep", deep.bytes);

    Tree wide(seeds);
    for (int i = 0; i < 6; ++i) {
        wide.node("g" + std::to_string(i), Keyed | Parent | (i % 2 ? Open : 0));
        for (int k = 0; k < 4; ++k) wide.node(std::to_string(k * 7 % 5), k % 2 ? Keyed : 0);
        wide.close();
    }
    wide.node("end");
    seeds.put("wide", wide.bytes);
}
