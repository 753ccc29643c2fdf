// The demo world on a headless device for the map benchmarks: the demo
// content built under a folder of the build, its sprites, the world file
// with a crowd walking over it, the overlay and the map scene; and the
// processor clock of the calling thread, which leaves the driver's own
// threads out.
#pragma once

#include "bench/thread_clock.hpp"
#include "scene/map_scene.hpp"
#include "tests/scene/crowd.hpp"
#include "tests/scene/demo_content.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <memory>
#include <string>

namespace kwbench {

struct DemoMap {
    kr::render::Device device;
    kr::assets::Sprites sprites;
    kr::world::FileSource file;
    scenetest::Crowd crowd{file};
    kr::world::Overlay overlay;
    std::unique_ptr<kr::MapScene> scene;

    // The device at 1280 x 720, the sprites and the world file of the demo
    // content built under `output`.
    bool open(const std::string& output, std::string& error) {
        scenetest::DemoContent content;
        return scenetest::buildDemoContent(output, content, error) &&
               device.open({nullptr, 1280, 720, false, false}, error) &&
               sprites.open(content.pack, error) && sprites.reservePages(device, 16) &&
               file.load(content.map, content.creatures, error);
    }
    // The scene over the overlay over the crowd, its camera on a tile of floor 7.
    void makeScene(int x, int y) {
        overlay.setInner(&crowd);
        scene = std::make_unique<kr::MapScene>(sprites, overlay);
        scene->setCamera(x, y, 7, 1, 220);
    }
};

} // namespace kwbench
