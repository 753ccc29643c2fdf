// assetbuild: the asset builder's command.
//   assetbuild demo <folder>   writes the demo art: sheets as PNG and objects.json
#include "tools/assetbuild/demo_art.hpp"

#include <cstdio>
#include <cstring>

namespace {

int usage() {
    std::fputs("usage: assetbuild demo <folder>\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kr::assetbuild;
    if (argc != 3) return usage();
    std::string error;
    if (std::strcmp(argv[1], "demo") == 0) {
        if (!writeDemoArt(makeDemoArt(), argv[2], error)) {
            std::fprintf(stderr, "assetbuild: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
