// A test suite over the demo content: the content is built once per suite,
// and each test opens a headless device, the sprite store, the file source
// under a source of type Inner (a crowd over the file) and a map scene that
// reads them through an overlay.
#pragma once

#include "assets/sprites.hpp"
#include "render/device.hpp"
#include "scene/map_scene.hpp"
#include "tests/scene/demo_content.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace scenetest {

template <class Inner>
class DemoSceneTest : public ::testing::Test {
  protected:
    // Each suite builds into a folder of its own: suites run as parallel
    // programs and must not write the same files.
    static void SetUpTestSuite() {
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        const std::string folder =
            outputPath(std::string("demo-") + (suite ? suite->name() : "suite"));
        std::string error;
        content = new DemoContent;
        ASSERT_TRUE(buildDemoContent(folder, *content, error)) << error;
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }

    void openScene(int width, int height, int cameraX, int cameraY) {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, width, height, false, false}, error)) << error;
        ASSERT_TRUE(sprites.open(content->pack, error)) << error;
        ASSERT_TRUE(sprites.reservePages(device, 8));
        ASSERT_TRUE(file.load(content->map, content->creatures, error)) << error;
        overlay.setInner(&inner);
        scene = std::make_unique<kr::MapScene>(sprites, overlay);
        scene->setCamera(cameraX, cameraY, 7, 1, 220);
        scene->editWalker([&](auto& w) { w.outfit = {0x3A4E5E72, 3}; });
    }

    static inline DemoContent* content = nullptr;
    kr::render::Device device;
    kr::assets::Sprites sprites;
    kr::world::FileSource file;
    Inner inner{file};
    kr::world::Overlay overlay;
    std::unique_ptr<kr::MapScene> scene;
};

} // namespace scenetest
