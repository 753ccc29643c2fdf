// kr.update over a real updater run against the HTTPS test site: nothing
// while updates are off, the state table through a run to "ready", again
// only once a run has ended, restart only when ready and never in a robot
// run, and pause swapped for the script truth of its argument.
#include "gameapi/update_functions.hpp"
#include "tests/script/host_fixture.hpp"
#include "tests/site/updater/update_site.hpp"

#include <gtest/gtest.h>

namespace {

using kr::net::Updater;
using kr::script::RunKind;
using namespace sitetest;

// Runs kr.update against a real updater. Tests fill updateSettings, call offer(), then drive the
// updater through script chunks and read it back with state() or directly.
class UpdateTest : public SiteTest {
  protected:
    UpdateTest() : SiteTest("gameapi-update") {}

    // A host whose module "m" sees kr.update over `context`.
    struct Scripts : kr::script::test::HostTest {
        using HostTest::global;
        using HostTest::host;
        using HostTest::text;
        // The host fixture is a test class itself and serves as a member here, so the pure virtual
        // body needs a definition before it can be built.
        void TestBody() override {}
        std::string run(const std::string& chunk) {
            // Loaded once at the first chunk and then kept, so globals such as r and seen outlast
            // the chunk that sets them.
            if (!host.module("m")) load("m", "");
            std::string error;
            host.engine().run(host.module("m")->environment, chunk, "t", error);
            return error;
        }
    };

    Updater updater;
    Updater::Settings updateSettings;
    Scripts scripts;
    int restarts = 0;
    // Declared last because it is built from the three members above. It refers to updateSettings,
    // so a test may still fill those in before offer().
    kr::script::UpdateContext context{scripts.host, updater, updateSettings};

    void offer(bool on, RunKind run) {
        context.updatesOn = on;
        context.firstRun = true;
        context.run = run;
        // Counts the calls in place of a real restart.
        context.restart = [this] { ++restarts; };
        kr::script::offerUpdate(context);
    }
    std::string state() {
        // An empty release and error leave their separators side by side, hence the three blanks
        // in "idle 0 0   false true". The booleans need tostring because table.concat takes just
        // strings and numbers.
        EXPECT_EQ(scripts.run("local s = kr.update.state() seen = s and table.concat({s.phase, "
                              "s.done, s.total, s.release, s.error, tostring(s.paused), "
                              "tostring(s.first)}, ' ') or 'nil'"),
                  "");
        return scripts.text("m", "seen");
    }
};

TEST_F(UpdateTest, OffMeansInert) {
    offer(false, RunKind::Windowed);
    EXPECT_EQ(state(), "nil");
    // The functions exist and can be called while updates are off: again starts no run, and
    // restart returns false.
    EXPECT_EQ(scripts.run("kr.update.again() r = kr.update.restart()"), "");
    EXPECT_EQ(updater.phase.load(), Updater::Phase::Idle);
    EXPECT_FALSE(scripts.global("m", "r").boolean);
    EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateTest, ARunToReadyAndTheRestart) {
    const std::string body = bytesOf(3, 300000);
    put(files_ + "/game.bin", body);
    updateSettings = settings(site_->publish("r9", 9, {files_ + "/game.bin"}), "upd", 1048576);
    offer(true, RunKind::Windowed);
    EXPECT_EQ(state(), "idle 0 0   false true");
    EXPECT_EQ(scripts.run("r = kr.update.restart()"), "");
    EXPECT_FALSE(scripts.global("m", "r").boolean);

    EXPECT_EQ(scripts.run("kr.update.pause(true) kr.update.again()"), "");
    EXPECT_FALSE(updater.paused.load()); // a new run starts unpaused
    // The run goes on beside the test, so its phase is polled.
    ASSERT_TRUE(waitFor([&] { return updater.phase.load() == Updater::Phase::Ready; }));
    EXPECT_EQ(state(), "ready 300000 300000 r9  false true");
    EXPECT_TRUE(std::filesystem::exists(game_ + "/game.bin.novo"));

    // Ready: again does nothing (the staged file stays), pause still swaps.
    std::filesystem::remove(game_ + "/game.bin.novo");
    // Any value but nil and false is true in Lua, so 1 pauses; the call without an argument
    // further down resumes. A second run would have staged the removed file again.
    EXPECT_EQ(scripts.run("kr.update.again() kr.update.pause(1)"), "");
    EXPECT_EQ(updater.phase.load(), Updater::Phase::Ready);
    EXPECT_FALSE(std::filesystem::exists(game_ + "/game.bin.novo"));
    EXPECT_TRUE(updater.paused.load());
    EXPECT_EQ(scripts.run("kr.update.pause()"), "");
    EXPECT_FALSE(updater.paused.load());

    EXPECT_EQ(scripts.run("r = kr.update.restart()"), "");
    EXPECT_TRUE(scripts.global("m", "r").boolean);
    EXPECT_EQ(restarts, 1);
    // The kind of run is read at each call, so changing it after offer() takes effect.
    context.run = RunKind::Robot;
    EXPECT_EQ(scripts.run("r = kr.update.restart()"), "");
    EXPECT_FALSE(scripts.global("m", "r").boolean);
    EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateTest, AFailedRunMayStartAgain) {
    updateSettings = settings(kr::net::Digest{}, "nothing-here", 1048576);
    offer(true, RunKind::Windowed);
    EXPECT_EQ(scripts.run("kr.update.again()"), "");
    ASSERT_TRUE(waitFor([&] { return updater.phase.load() == Updater::Phase::Failed; }));
    const std::string failed = state();
    EXPECT_TRUE(failed.starts_with("failed 0 0  ")) << failed;
    // Longer than the same line with an empty error, so some error text must be there.
    EXPECT_GT(failed.size(), std::string("failed 0 0   false true").size()) << failed;
    EXPECT_EQ(scripts.run("kr.update.again()"), "");
    // The phase must have left Failed by the time again returns; otherwise the wait below would be
    // met by the first failure.
    EXPECT_NE(updater.phase.load(), Updater::Phase::Failed);
    ASSERT_TRUE(waitFor([&] { return updater.phase.load() == Updater::Phase::Failed; }));
}

} // namespace
