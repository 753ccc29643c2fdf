// A headless application object over the demo content of the build tree:
// the pack key loaded once a suite, a device of the suite's size, launch
// options that point at the demo world (or leave the world to a server), a
// scratch folder for options and modules that goes with each test, loading
// with its error lines, frames and the globals of modules.
#pragma once

#include "app/view.hpp"
#include "base/pack.hpp"
#include "script/host.hpp"
#include "tests/site/support/child.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace demoview {

namespace fs = std::filesystem;

// A file of the demo content as the build made it.
inline std::string built(const std::string& name) {
    return sitetest::binaryDir() + "/content/demo/" + name;
}

// A file of the demo content's sources (the pack key, the base interface).
inline std::string source(const std::string& name) {
    return sitetest::sourceDir() + "/content/demo/" + name;
}

inline void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// What the run prints while an Output lives: standard output, or standard
// output then standard error. The capture ends with take() or with the
// scope, so a failed assertion leaves none open for the next test.
enum class Streams { Out, OutAndErr };
class Output {
  public:
    explicit Output(Streams streams = Streams::Out) : streams_(streams) {
        testing::internal::CaptureStdout();
        if (streams_ == Streams::OutAndErr) testing::internal::CaptureStderr();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { take(); }
    std::string take() {
        if (taken_) return text_;
        taken_ = true;
        text_ = testing::internal::GetCapturedStdout();
        if (streams_ == Streams::OutAndErr) text_ += testing::internal::GetCapturedStderr();
        return text_;
    }

  private:
    Streams streams_;
    bool taken_ = false;
    std::string text_;
};

// Where the run's world comes from: the demo map and its data offline, or a
// server (the run gets the asset and core packs only).
enum class World { Map, Server };

// What a suite's view starts from.
struct Config {
    std::int32_t width = 640, height = 360;
    World world = World::Map;
    // The scratch folder's name under the temporary folder. With one, the
    // run also gets the base interface and an options file in the folder.
    const char* scratch = nullptr;
};

class Fixture : public ::testing::Test {
    // First, so that it goes last, after the view and all a suite adds.
    std::optional<sitetest::ScratchFolder> scratch_;

  public:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(kw::loadPackKey(source("pack.key"), error)) << error;
    }
    explicit Fixture(Config config) : config_(config) {}

    void SetUp() override {
        if (config_.scratch) {
            scratch_.emplace(config_.scratch);
            root = scratch_->path;
            args.files.ui = source("ui/base");
            args.files.settings = (root / "options.cfg").string();
        }
        std::string error;
        ASSERT_TRUE(device.open({nullptr, config_.width, config_.height, false, true}, error))
            << error;
        args.run.robot = true;
        args.files.pack = built("demo.pack");
        args.files.core = built("core.pack");
        if (config_.world == World::Map) {
            args.files.map = built("demo.kwmp");
            args.world.creatures = built("demo.creatures");
            args.files.data = built("data.pack");
            args.world.atX = args.world.atY = 1056;
        }
    }
    // The view goes before the scratch folder it may write into.
    void TearDown() override { view.reset(); }

    // A module folder of one main.lua under the scratch folder.
    std::string module(const std::string& name, const std::string& script) {
        if (root.empty()) {
            ADD_FAILURE() << "module " << name << ": the suite has no scratch folder";
            return {};
        }
        writeFile(root / "mods" / name / "main.lua", script);
        return (root / "mods" / name).string();
    }
    // Loads `view`; what load printed on standard error.
    bool load(std::string& stderrText) {
        testing::internal::CaptureStderr();
        const bool ok = view->load(args, device);
        stderrText = testing::internal::GetCapturedStderr();
        return ok;
    }
    // Draws one frame of the view.
    void draw() {
        device.beginFrame(0xFF000000);
        view->draw(device);
        device.endFrame();
    }
    // One frame at `t` as the runs make it: the tick, then the drawing.
    void frameAt(double t) {
        view->tick(t, 1 / 60.0, nullptr);
        draw();
    }
    // The next frame, 1/60 s after the last.
    void frame() {
        now += 1 / 60.0;
        frameAt(now);
    }
    kr::script::Value global(const std::string& module, const std::string& path) {
        return view->host->engine().getPath(view->host->module(module)->environment, path);
    }
    // A module's text global `name`, emptied for the next call.
    std::string take(const std::string& module, const std::string& name) {
        std::string text = global(module, name).text();
        std::string error;
        view->host->engine().setPath(view->host->module(module)->environment, name,
                                     kw::script::Value(""), error);
        return text;
    }

    fs::path root;
    kr::render::Device device;
    kr::app::Arguments args;
    std::unique_ptr<kr::app::View> view = std::make_unique<kr::app::View>();
    double now = 0;

  private:
    Config config_;
};

} // namespace demoview
