// The device's misuse checks: a pop without its push and a frame ended with
// its stacks still pushed stop the program in a build with the checks, and
// are tolerated (the pop ignored, the next frame starting empty) without.
#include "base/checks.hpp"
#include "render/device.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using kr::render::Device;

struct Misuse {
    const char* name;
    std::function<void(Device&)> run;
    const char* text;
};

const Misuse kMisuses[] = {
    {"pop a clip never pushed", [](Device& d) { d.popClip(); }, "popClip without a pushClip"},
    {"pop a layer never pushed", [](Device& d) { d.popLayer(); }, "popLayer without a pushLayer"},
    {"pop one clip too many",
     [](Device& d) {
         d.pushClip(0, 0, 4, 4);
         d.popClip();
         d.popClip();
     },
     "popClip without a pushClip"},
    {"end a frame inside a clip",
     [](Device& d) {
         d.beginFrame(0);
         d.pushClip(0, 0, 4, 4);
         d.endFrame();
     },
     "a frame ended with a clip still pushed"},
    {"end a frame inside a layer",
     [](Device& d) {
         d.beginFrame(0);
         d.pushLayer(1, 1, 0.5f);
         d.endFrame();
     },
     "a frame ended with a layer still pushed"},
};

TEST(DeviceMisuse, IsStoppedWithChecksAndToleratedWithout) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Misuse& m : kMisuses) {
        SCOPED_TRACE(m.name);
        if (kw::kChecks) {
            EXPECT_DEATH(
                {
                    Device d; // never opened: the stacks need no context
                    m.run(d);
                },
                m.text);
        } else {
            Device d;
            m.run(d);
            d.beginFrame(0); // and the next frame is whole
            d.fillRect(0, 0, 1, 1, 0xFFFFFFFFu);
            d.endFrame();
        }
    }
}

TEST(DeviceMisuse, BalancedUseIsNoMisuse) {
    Device d;
    d.beginFrame(0);
    d.pushClip(0, 0, 4, 4);
    d.pushLayer(1, 1, 0.5f);
    d.popLayer();
    d.popClip();
    d.endFrame();
}

} // namespace
