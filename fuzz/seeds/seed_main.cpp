// The seed makers' entry point: `maker FOLDER` writes the seeds into FOLDER
// (made when missing) and fails when any seed cannot be made or written.
#include "fuzz/seeds/seeds.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kwfuzz {

void Seeds::put(std::string_view name, kw::ByteView bytes) {
    std::ofstream out(std::filesystem::path(folder_) / std::string(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the seed " + std::string(name));
}

void Seeds::put(std::string_view name, std::string_view text) {
    put(name, kw::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Seeds::fail(std::string_view why) {
    std::fprintf(stderr, "seed maker: %.*s\n", static_cast<int>(why.size()), why.data());
    std::exit(1);
}

} // namespace kwfuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::remove_all(argv[1], ec); // seeds of an older maker go
    std::filesystem::create_directories(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "seed maker: cannot make %s\n", argv[1]);
        return 1;
    }
    kwfuzz::Seeds seeds(argv[1]);
    makeSeeds(seeds);
    return 0;
}
