// Prints the idle scene's atlas as hex (one line) and the ground kinds of the
// cells around the origin and the camera's start, for the Python oracle.
#include "assets/idle_scene.hpp"
#include "base/bytes.hpp"

#include <cstdio>

int main() {
    const std::vector<std::uint8_t> atlas = kr::render::IdleScene::atlasPixels();
    std::printf("%s\n", kw::hexEncode(atlas).c_str());
    for (int base : {-40, 2000})
        for (int i = base; i < base + 80; ++i) {
            for (int j = base; j < base + 80; ++j)
                std::printf("%d", kr::render::idleGroundKind(i, j));
            std::printf("\n");
        }
    return 0;
}
