// pack_probe: prints what the pack reader makes of a pack, for the Python
// oracle. Usage: pack_probe KEYFILE|- PACK. Prints "digest HEX", then one
// line per entry in index order: "entry xNAMEHEX KIND SIZE HASH", where HASH
// is the content hash of the entry's bytes or "fail".
#include "base/hash.hpp"
#include "base/pack.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pack_probe KEYFILE|- PACK\n", stderr);
        return 2;
    }
    std::string error, keyFile = argv[1];
    if (keyFile != "-" && !kw::loadPackKey(keyFile, error)) {
        std::fprintf(stderr, "pack_probe: %s\n", error.c_str());
        return 1;
    }
    kw::PackReader reader;
    if (!reader.open(argv[2])) {
        std::puts("not a pack");
        return 0;
    }
    std::printf("digest %016llx\n", static_cast<unsigned long long>(reader.digest()));
    kw::Bytes out;
    for (const kw::PackEntry& e : reader.entries) {
        std::string hash = "fail";
        if (reader.readEntry(e, out)) {
            char text[17];
            std::snprintf(text, sizeof text, "%016llx",
                          static_cast<unsigned long long>(kw::contentHash(out)));
            hash = text;
        }
        std::printf("entry x%s %u %llu %s\n", kw::hexEncode(kw::asBytes(e.name)).c_str(), e.kind,
                    static_cast<unsigned long long>(e.size), hash.c_str());
    }
    return 0;
}
