// The interface of the application object over the demo world on a headless
// device: the failure line of each loading step, an empty interface that
// draws and counts its events, and modules that start, fail or report errors.
#include "app/view.hpp"
#include "base/pack.hpp"
#include "script/host.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kr::app::Arguments;
using kr::app::View;

std::string binaryFile(const std::string& name) {
    const char* binary = std::getenv("KW_BINARY_DIR");
    return std::string(binary ? binary : ".") + "/content/demo/" + name;
}

std::string sourceFile(const std::string& name) {
    const char* source = std::getenv("KW_SOURCE_DIR");
    return std::string(source ? source : ".") + "/content/demo/" + name;
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class InterfaceView : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(kw::loadPackKey(sourceFile("pack.key"), error)) << error;
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, 640, 360, false, true}, error)) << error;
        root = fs::temp_directory_path() / ("kr-view-ui-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        args.run.robot = true;
        args.files.pack = binaryFile("demo.pack");
        args.files.map = binaryFile("demo.kwmp");
        args.world.creatures = binaryFile("demo.creatures");
        args.files.core = binaryFile("core.pack");
        args.files.data = binaryFile("data.pack");
        args.files.ui = sourceFile("ui/base");
        args.files.settings = (root / "options.cfg").string();
        args.world.atX = args.world.atY = 1056;
    }
    void TearDown() override {
        view.reset();
        fs::remove_all(root);
    }
    // A module folder of one main.lua under the temporary root.
    std::string module(const std::string& name, const std::string& script) {
        writeFile(root / "mods" / name / "main.lua", script);
        return (root / "mods" / name).string();
    }
    bool load(std::string& stderrText) {
        testing::internal::CaptureStderr();
        const bool ok = view->load(args, device);
        stderrText = testing::internal::GetCapturedStderr();
        return ok;
    }

    kr::render::Device device;
    Arguments args;
    fs::path root;
    std::unique_ptr<View> view = std::make_unique<View>();
};

TEST_F(InterfaceView, EachFailingStepPrintsItsLine) {
    struct Case {
        const char* what;
        void (*edit)(InterfaceView&);
        std::string line;
    };
    const Case cases[] = {
        {"no base.krss", [](InterfaceView& t) { t.args.files.ui = (t.root / "none").string(); },
         "ui: cannot read base.krss in "},
        {"bad base.krss",
         [](InterfaceView& t) {
             writeFile(t.root / "bad" / "base.krss", "window { color: ");
             t.args.files.ui = (t.root / "bad").string();
         },
         "ui: base.krss, "},
        {"options file is a folder",
         [](InterfaceView& t) {
             fs::create_directories(t.root / "folder.cfg");
             t.args.files.settings = (t.root / "folder.cfg").string();
         },
         "settings: "},
        {"missing module",
         [](InterfaceView& t) {
             t.args.files.modules = {t.module("good", ""), (t.root / "gone").string()};
         },
         "module " + (fs::temp_directory_path().string())},
    };
    for (const Case& c : cases) {
        const Arguments saved = args;
        c.edit(*this);
        view = std::make_unique<View>();
        std::string err;
        EXPECT_FALSE(load(err)) << c.what;
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": one line: " << err;
        EXPECT_FALSE(view->uiLoaded) << c.what;
        args = saved;
    }
}

TEST_F(InterfaceView, AnEmptyInterfaceLoadsAndDraws) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->uiLoaded);
    ASSERT_TRUE(view->host);
    EXPECT_TRUE(view->scene);
    EXPECT_EQ(view->describeScene().find("stand-in"), std::string::npos);
    for (int frame = 0; frame < 3; ++frame) {
        view->tick(frame / 60.0, 1 / 60.0, nullptr);
        device.beginFrame(0xFF000000);
        view->draw(device);
        device.endFrame();
    }
    EXPECT_EQ(view->scriptErrors, 0u);
    EXPECT_EQ(view->phaseTimes.scripts.size(), 3u);

    // Without a world the interface still loads over the plain background.
    view = std::make_unique<View>();
    args.files.pack.clear();
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->uiLoaded);
    EXPECT_FALSE(view->scene);
    view->tick(0, 1 / 60.0, nullptr);
    device.beginFrame(0xFF000000);
    view->draw(device);
    device.endFrame();
}

TEST_F(InterfaceView, ModulesStartAndTheirErrorsAreCounted) {
    args.files.modules = {module("greeter", "kr.on('frame', function() greeted = true end)"),
                          module("faulty", "kr.on('frame', function() error('boom') end)")};
    std::string err;
    testing::internal::CaptureStdout();
    const bool ok = load(err);
    ASSERT_TRUE(ok) << err;
    ASSERT_TRUE(view->host->isLoaded("greeter"));
    ASSERT_TRUE(view->host->isLoaded("faulty"));
    view->tick(0, 1 / 60.0, nullptr);
    device.beginFrame(0xFF000000);
    view->draw(device);
    device.endFrame();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("script: [faulty] error: "), std::string::npos) << out;
    EXPECT_EQ(view->scriptErrors, 1u) << out;
}

} // namespace
