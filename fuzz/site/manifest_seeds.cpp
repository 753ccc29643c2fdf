// Manifest bodies (what the signature covers): a release of a few files,
// packs among them, and one of many files in folders. Field by field:
//   "KRUP", version (u32 LE 1), release (text), time (u64 LE), file count
//   (LEB128), then per file its path (text), size (u64 LE), digest (32
//   bytes) and pack flag (one byte).
#include "fuzz/seeds/seeds.hpp"

namespace {

struct File {
    std::string path;
    std::uint64_t size;
    bool pack;
};

kw::Bytes body(const std::string& release, std::uint64_t time, const std::vector<File>& files) {
    kw::Bytes out = {'K', 'R', 'U', 'P'};
    kw::appendLE(out, 1, 4);
    kw::appendText(out, release);
    kw::appendLE(out, time, 8);
    kw::appendVarint(out, files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        kw::appendText(out, files[i].path);
        kw::appendLE(out, files[i].size, 8);
        out.insert(out.end(), 32, static_cast<std::uint8_t>(i * 37 + 1));
        kw::appendByte(out, files[i].pack ? 1 : 0);
    }
    return out;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    seeds.put("empty", body("r0", 1, {}));
    seeds.put("release", body("2026.12-a", 1798000000,
                              {{"dodavadi", 9437307, false},
                               {"content/demo/demo.pack", 33554432, true},
                               {"game.txt", 0, false}}));
    std::vector<File> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"data/folder" + std::to_string(i % 5) + "/file" + std::to_string(i) +
                            (i % 7 == 0 ? ".pack" : ".bin"),
                        std::uint64_t(1000 + i), i % 7 == 0});
    seeds.put("many", body("release-7", 12345, many));
}
