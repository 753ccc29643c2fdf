// What a hostile or broken update site can do, after the threats The Update
// Framework names: arbitrary installation, rollback, endless data,
// mix-and-match, path tricks and slow retrieval, plus broken answers. Each
// gives its own text, and the installed files stay as they were.
#include "site/local_pack.hpp"
#include "tests/site/updater/update_site.hpp"

#include <map>

namespace kr::net {
namespace {

using namespace sitetest;

class ThreatTest : public SiteTest {
  protected:
    ThreatTest() : SiteTest("site-threat") {}
    Updater::Settings settings(const Digest& key, const std::string& location) {
        return SiteTest::settings(key, location, 1048576);
    }
    std::size_t asked(std::string_view part, std::string_view range = {}) {
        std::size_t n = 0;
        for (const Request& r : site_->log())
            n += r.path.ends_with(part) && (range.empty() || r.range == range);
        return n;
    }
};

// The last piece (5000 bytes) is longer than the faults' 1000 bytes, so a
// cut or a stall hits whichever piece comes first.
constexpr std::uint64_t kSize = 3 * 1048576 + 5000;

TEST_F(ThreatTest, EachFaultGivesItsTextAndLeavesTheInstallationAlone) {
    struct Case {
        const char* what;
        const char* location; // "faulty/<fault>" goes through the fault backend
        std::vector<std::string> variant;
        std::uint64_t time;
        const char* error; // empty: the run ends ready
        const char* range; // a range that must have been asked twice, if any
    } cases[] = {
        {"another key",
         "upd",
         {"--bad", "other-key"},
         10,
         "the manifest is not signed by the game",
         ""},
        {"a flipped body byte",
         "upd",
         {"--bad", "flip-body"},
         10,
         "the manifest is not signed by the game",
         ""},
        {"a flipped signature byte",
         "upd",
         {"--bad", "flip-signature"},
         10,
         "the manifest is not signed by the game",
         ""},
        {"another format", "upd", {"--bad", "magic"}, 10, "a manifest of another version", ""},
        {"a path trick", "upd", {"--bad", "unsafe-path"}, 10, "a path that is not one: ../x", ""},
        {"a cut manifest", "upd", {"--bad", "short"}, 10, "the manifest is not one", ""},
        {"rollback", "upd", {}, 0, "the site has an older version than this one", ""},
        {"arbitrary installation",
         "faulty/f=flip;n=1050000;on=t.bin",
         {},
         10,
         "what came is not what the manifest says: t.bin",
         "bytes=1048576-2097151"},
        {"a missing file",
         "faulty/f=status;s=404;on=t.bin",
         {},
         10,
         "the site has no REL/t.bin",
         ""},
        {"two server errors", "faulty/f=status;s=500;on=t.bin;k=2", {}, 10, "", ""},
        {"an endless manifest",
         "faulty/f=endless;on=manifest",
         {},
         10,
         "the site did not answer",
         ""},
        {"more than the range", "faulty/f=long;on=t.bin;k=1", {}, 10, "", ""},
        {"a cut answer", "faulty/f=cut;n=1000;on=t.bin;k=1", {}, 10, "", ""},
        {"slow retrieval", "faulty/f=stall;n=1000;t=6000;on=t.bin;k=1", {}, 10, "", ""},
        {"ranges ignored", "noranges", {}, 10, "the site did not answer", ""},
        {"a redirect", "redirect", {}, 10, "the site did not answer", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUp();
        std::string release = "t" + std::to_string(n++);
        put(files_ + "/t.bin", bytesOf(n, kSize));
        put(game_ + "/t.bin", "installed");
        put(game_ + "/update.state", "@when|1|r0\n");
        Digest key = site_->publish(release, c.time, {files_ + "/t.bin"}, c.variant);
        Updater u;
        Updater::Phase p = runToEnd(u, settings(key, c.location));
        std::string expected = c.error;
        if (auto at = expected.find("REL"); at != std::string::npos)
            expected.replace(at, 3, release);
        EXPECT_EQ(u.error(), expected) << c.what;
        EXPECT_EQ(p, expected.empty() ? Updater::Phase::Ready : Updater::Phase::Failed) << c.what;
        EXPECT_EQ(readFile(game_ + "/t.bin"), "installed") << c.what;
        if (expected.empty()) {
            EXPECT_EQ(readFile(game_ + "/t.bin.novo"), bytesOf(n, kSize)) << c.what;
            EXPECT_EQ(u.done.load(), u.total.load()) << c.what;
        } else {
            // A partly staged copy stays for the next run; a wrong one goes.
            if (expected.starts_with("what came")) {
                EXPECT_FALSE(std::filesystem::exists(game_ + "/t.bin.novo")) << c.what;
            }
            EXPECT_FALSE(std::filesystem::exists(game_ + "/update.pending")) << c.what;
        }
        bool refused = expected.starts_with("the manifest") || expected.starts_with("a ") ||
                       expected.starts_with("the site has an older");
        if (refused) {
            EXPECT_EQ(readFile(game_ + "/update.state"), "@when|1|r0\n") << c.what;
        }
        if (*c.range) {
            EXPECT_EQ(asked("t.bin", c.range), 2u) << c.what;
        }
        if (expected.starts_with("the site has no")) {
            EXPECT_LE(asked("t.bin"), 4u) << c.what; // each piece once, no retries
        }
    }
}

// The stalled piece is fetched a second time by an idle worker; the bytes
// are counted once.
TEST_F(ThreatTest, AStalledPieceIsFetchedTwice) {
    put(files_ + "/t.bin", bytesOf(50, kSize));
    Digest key = site_->publish("stall", 1, {files_ + "/t.bin"});
    Updater u;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runToEnd(u, settings(key, "faulty/f=stall;n=1000;t=8000;on=t.bin;k=1")),
              Updater::Phase::Ready)
        << u.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
    EXPECT_EQ(u.done.load(), u.total.load());
    // Four pieces, one of them twice, as the backend saw them arrive.
    std::istringstream log(site_->backendLog());
    std::map<std::string, int> asked;
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("stall/t.bin")) ++asked[line];
    EXPECT_EQ(asked.size(), 4u);
    int twice = 0;
    for (auto& [line, n] : asked) twice += n == 2;
    EXPECT_EQ(twice, 1) << site_->backendLog();
}

TEST_F(ThreatTest, MixAndMatchAndAnUntrustedCertificate) {
    put(files_ + "/t.bin", bytesOf(60, kSize));
    Digest key = site_->publish("mix", 10, {files_ + "/t.bin"});
    // The site serves another release's bytes of the same size.
    put(site_->site + "/mix/t.bin", bytesOf(61, kSize));
    Updater u;
    EXPECT_EQ(runToEnd(u, settings(key, "upd")), Updater::Phase::Failed);
    EXPECT_EQ(u.error(), "what came is not what the manifest says: t.bin");
    EXPECT_FALSE(std::filesystem::exists(game_ + "/t.bin.novo"));

    setCaFile("");
    EXPECT_EQ(runToEnd(u, settings(key, "upd")), Updater::Phase::Failed);
    EXPECT_EQ(u.error(), "the site did not answer");
}

TEST_F(ThreatTest, AFlippedBlockIsNotABlockOfThePack) {
    std::vector<unsigned> seeds = {70, 71, 72, 73};
    writePack(files_ + "/p.pack", seeds);
    Digest key = site_->publish("block", 1, {files_ + "/p.pack"});
    Updater u;
    EXPECT_EQ(runToEnd(u, settings(key, "faulty/f=flip;n=100;on=p.pack.small")),
              Updater::Phase::Failed);
    EXPECT_EQ(u.error(), "what came is not a block of the pack");
}

// An installed pack whose stored bytes are damaged while its index is not:
// the first attempt reuses the damaged block, the second reuses nothing.
TEST_F(ThreatTest, ADamagedInstalledPackIsRepaired) {
    std::vector<unsigned> seeds = {80, 81, 82, 83, 84, 85};
    writePack(files_ + "/p.pack", seeds);
    std::string installed = readFile(files_ + "/p.pack");
    installed[40] ^= 1; // inside block 0
    put(game_ + "/p.pack", installed);
    Digest key = site_->publish("repair", 1, {files_ + "/p.pack"});
    kw::PackPlan plan;
    ASSERT_TRUE(plan.parse(kw::asBytes(readFile(files_ + "/p.pack.index"))));
    std::int64_t all = 0;
    for (std::uint32_t s : plan.smallSizes) all += s;
    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key, "upd")), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(readFile(game_ + "/p.pack.novo"), readFile(files_ + "/p.pack"));
    EXPECT_EQ(u.total.load(), all);
    EXPECT_EQ(u.done.load(), all);
    EXPECT_EQ(asked("p.pack.index"), 1u);
}

} // namespace
} // namespace kr::net
