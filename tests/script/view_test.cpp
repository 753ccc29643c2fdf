// The host over a real headless interface view: a module's screens leave the
// view when it unloads and when the host goes, the tick refreshes the bound
// screens of a module whose data changed, and a reload opens again the
// screens that were showing.
#include "host_fixture.hpp"
#include "ui/view.hpp"

#include <optional>

namespace kr::script::test {
namespace {

struct OverView : ::testing::Test {
    TempFolder root;
    kr::ui::View view;
    std::optional<Host> host{std::in_place, view};
    std::vector<std::string> lines;

    OverView() {
        host->onMessage = [this](const std::string& line) { lines.push_back(line); };
    }

    Host::Module& load(const std::string& name, const std::string& script) {
        std::filesystem::path folder = root.path / name;
        writeFile(folder / "main.lua", script);
        std::string error;
        EXPECT_TRUE(host->addModule(folder.string(), error)) << error;
        EXPECT_TRUE(host->loadWith(name, error)) << error;
        return *host->module(name);
    }

    void open(std::string_view markup, std::int32_t module) {
        std::string error;
        ASSERT_TRUE(view.openMarkup(markup, error, module)) << error;
    }

    std::size_t rootsOf(std::int32_t module) const {
        std::size_t n = 0;
        for (const auto& r : view.roots()) n += r->module == module;
        return n;
    }
};

TEST_F(OverView, ScreensLeaveWithTheirModuleAndTheHost) {
    std::int32_t a = load("a", "").id;
    std::int32_t b = load("b", "").id;
    open("window#one { label text=x }", a);
    open("window#two { }", b);
    open("window#own { }", 0);
    host->unloadModule("a");
    EXPECT_EQ(rootsOf(a), 0u);
    EXPECT_EQ(rootsOf(b), 1u);
    bool written = false;
    view.hooks.written = [&](int, const std::string&, const kr::ui::View::Written&) {
        written = true;
    };
    host.reset();
    EXPECT_EQ(rootsOf(b), 0u);
    EXPECT_EQ(rootsOf(0), 1u);
    ASSERT_TRUE(view.hooks.written); // the view's hooks are left as they are
}

TEST_F(OverView, TheTickRefreshesAModuleWhoseDataChanged) {
    Host::Module& m = load("m", "");
    open("window { label#l text={score} }", m.id);
    std::string score = "1";
    view.bindModule(m.id, [&](std::string_view) { return kr::ui::View::Resolved{score, true, 0}; });
    EXPECT_EQ(view.find("l", m.id)->attribute("text"), "1");
    score = "2";
    host->tick(1);
    EXPECT_EQ(view.find("l", m.id)->attribute("text"), "1"); // unchanged data, no refresh
    m.refresh = true;
    host->tick(2);
    EXPECT_EQ(view.find("l", m.id)->attribute("text"), "2");
    EXPECT_FALSE(m.refresh);
}

TEST_F(OverView, AReloadOpensTheScreensThatShowed) {
    std::vector<std::string> opened;
    host->offer("ui", "open", [&](Call& c) { opened.push_back(c.text(1)); });
    Host::Module& m = load("hud", "");
    open("window#bag { }", m.id);
    open("window#hidden { }", m.id);
    view.find("hidden", m.id)->shown = false;
    m.openedScreens = {
        {"bag", {"bag"}}, {"hidden", {"hidden"}}, {"gone", {"closed"}}, {"plain", {}}};
    std::string error;
    ASSERT_TRUE(host->reload("hud", error)) << error;
    EXPECT_EQ(opened, (std::vector<std::string>{"bag", "plain"}));
    EXPECT_EQ(rootsOf(m.id), 0u);
    EXPECT_TRUE(host->entry("hud")->reopen.empty());
}

} // namespace
} // namespace kr::script::test
