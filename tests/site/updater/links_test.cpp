// What stands in the game folder when the updater runs or its staged files
// are applied: symbolic links planted at a staged name, at a folder or at a
// temporary name, and manifest paths that name the updater's own files. A
// refused run fails with a line naming the path, and nothing outside the game
// folder changes.
#include "site/apply_update.hpp"
#include "tests/site/updater/update_site.hpp"

#include <unistd.h>

namespace kr::net {
namespace {

using namespace sitetest;

// The game folder and "outside" beside it, where the links point.
class LinkTest : public SiteTest {
  protected:
    LinkTest() : SiteTest("site-links") {}
    void SetUp() override {
        SiteTest::SetUp();
        std::filesystem::remove_all(game_);
        std::filesystem::remove_all(box_.path);
        game_ = box_.path + "/game";
        std::filesystem::create_directories(game_);
        put(outside_ + "/outside.txt", "bytes outside the game folder");
    }
    Updater::Settings settings(const Digest& key) {
        return SiteTest::settings(key, "upd", 1048576);
    }
    // A release file published under `path` (folders allowed).
    std::string file(const std::string& path, const std::string& bytes) {
        std::string source = files_ + "/f" + std::to_string(sources_++);
        put(source, bytes);
        return source + "=" + path;
    }
    void link(const std::string& target, const std::string& at) {
        std::filesystem::create_directories(std::filesystem::path(game_ + "/" + at).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), (game_ + "/" + at).c_str()), 0) << at;
    }
    Tree outside() const { return tree(outside_); }

    const ScratchFolder box_{"site-links-box"};
    const std::string outside_ = box_.path + "/outside";
    int sources_ = 0;
};

std::string linkLine(const std::string& path) { return "a link in the game folder: " + path; }

// Through the link, a staged file longer than the outside file was appended
// to it, a shorter one replaced its bytes, a pack was cut and rewritten.
TEST_F(LinkTest, ALinkAtAStagedNameIsRefused) {
    struct Case {
        const char* what;
        const char* path;
        std::size_t size; // 0: a pack
    } cases[] = {
        {"longer than the linked file", "readme.txt", 3000},
        {"shorter than the linked file", "readme.txt", 10},
        {"a pack", "data.pack", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUp();
        std::string release;
        if (c.size) {
            release = file(c.path, bytesOf(n, c.size));
        } else {
            writePack(files_ + "/data.pack", {1, 2, 3});
            release = files_ + "/data.pack";
        }
        put(game_ + "/" + c.path, "installed");
        link("../outside/outside.txt", std::string(c.path) + ".novo");
        Digest key = site_->publish("s" + std::to_string(n++), 1, {release});
        const Tree before = outside();
        Updater u;
        EXPECT_EQ(runToEnd(u, settings(key)), Updater::Phase::Failed) << c.what;
        EXPECT_EQ(u.error(), linkLine(std::string(c.path) + ".novo")) << c.what;
        EXPECT_EQ(outside(), before) << c.what;
        Tree game = tree(game_);
        EXPECT_EQ(game[c.path], "installed") << c.what;
        EXPECT_EQ(game[std::string(c.path) + ".novo"], "<link ../outside/outside.txt>") << c.what;
        EXPECT_FALSE(game.contains("update.pending")) << c.what;
    }
    // krupdate prints the line and fails.
    SetUp();
    link("../outside/outside.txt", "readme.txt.novo");
    Digest key = site_->publish("s9", 1, {file("readme.txt", "new bytes")});
    const Tree before = outside();
    int status = 0;
    std::string out =
        runToEnd({binaryDir() + "/tools/updatecheck/krupdate", "--updates", site_->address("upd"),
                  "--update-key", kw::hexEncode(key), "--folder", game_, "--ca-file", site_->cert},
                 &status);
    EXPECT_NE(out.find("update: failed: " + linkLine("readme.txt.novo") + "\n"), std::string::npos)
        << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
    EXPECT_EQ(outside(), before);
}

// A staged name sharing its file with another name (a hard link) is not
// resumed: the name is made new and the other file keeps its bytes.
TEST_F(LinkTest, AHardLinkAtAStagedNameIsNotResumed) {
    ASSERT_EQ(::link((outside_ + "/outside.txt").c_str(), (game_ + "/readme.txt.novo").c_str()), 0);
    Digest key = site_->publish("h0", 1, {file("readme.txt", bytesOf(7, 3000))});
    const Tree before = outside();
    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(readFile(game_ + "/readme.txt.novo"), bytesOf(7, 3000));
}

// Staging writes nowhere through a linked folder, whether the installation
// has the folder or the release makes it.
TEST_F(LinkTest, ALinkAtAFolderIsRefusedWhenStaging) {
    struct Case {
        const char* what;
        const char* at; // the link in the game folder
        const char* target;
        const char* path; // of the release file
    } cases[] = {
        {"a folder of the installation", "sub", "../outside", "sub/outside.txt"},
        {"deeper, under a folder the release makes", "a/b", "../../outside", "a/b/c/readme.txt"},
        {"to a folder not there yet", "new", "../outside/made", "new/readme.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUp();
        link(c.target, c.at);
        Digest key = site_->publish("f" + std::to_string(n++), 1, {file(c.path, "new bytes")});
        const Tree before = outside();
        Updater u;
        EXPECT_EQ(runToEnd(u, settings(key)), Updater::Phase::Failed) << c.what;
        EXPECT_EQ(u.error(), linkLine(c.at)) << c.what;
        EXPECT_EQ(outside(), before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(game_ + "/update.pending")) << c.what;
    }
}

// A link planted between staging and the next start: the apply moves and
// deletes nothing through it, says so, and keeps the path listed.
TEST_F(LinkTest, ALinkAtAFolderOrAStagedNameIsRefusedWhenApplying) {
    struct Case {
        const char* what;
        const char* path;
        const char* refused;
        bool folder; // else the staged file is replaced
    } cases[] = {
        {"a folder moved out and linked", "sub/readme.txt", "sub", true},
        {"a staged file replaced by a link", "readme.txt", "readme.txt.novo", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUp();
        put(game_ + "/" + c.path, "installed");
        Digest key = site_->publish("a" + std::to_string(n++), 1, {file(c.path, "new bytes")});
        Updater u;
        ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
        if (c.folder) {
            std::filesystem::rename(game_ + "/sub", outside_ + "/sub");
            put(outside_ + "/sub/readme.txt.velho", "kept outside");
            link("../outside/sub", "sub");
        } else {
            std::filesystem::remove(game_ + "/readme.txt.novo");
            link("../outside/outside.txt", "readme.txt.novo");
        }
        const Tree before = outside(), game = tree(game_);
        std::vector<std::string> refused;
        EXPECT_FALSE(applyPendingUpdate(game_, &refused)) << c.what;
        EXPECT_EQ(refused, std::vector<std::string>{linkLine(c.refused)}) << c.what;
        EXPECT_EQ(outside(), before) << c.what;
        EXPECT_EQ(tree(game_), game) << c.what;
        EXPECT_EQ(readFile(game_ + "/update.pending"), std::string(c.path) + "\n") << c.what;
    }
}

// Installed, a path ending in ".novo" is another entry's staged copy; one
// ending in ".velho" is deleted as a leftover at a later start.
TEST_F(LinkTest, ManifestPathsNamingTheUpdatersOwnFilesAreRefused) {
    struct Case {
        const char* other;
        const char* refused;
    } cases[] = {
        {"readme.txt", "readme.txt.novo"},
        {"x", "x.novo/y"},
        {"readme.txt", "readme.txt.velho"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SetUp();
        put(game_ + "/readme.txt", "installed");
        Digest key = site_->publish("m" + std::to_string(n++), 1,
                                    {file(c.other, "one"), file(c.refused, "other")});
        const Tree before = outside(), game = tree(game_);
        Updater u;
        EXPECT_EQ(runToEnd(u, settings(key)), Updater::Phase::Failed) << c.refused;
        EXPECT_EQ(u.error(), std::string("a path that is not one: ") + c.refused);
        EXPECT_EQ(outside(), before) << c.refused;
        EXPECT_EQ(tree(game_), game) << c.refused;
    }
}

// The lists are written through temporary names beside them: a link there
// is replaced, not written through, and the run goes on.
TEST_F(LinkTest, ALinkAtATemporaryNameIsNotWrittenThrough) {
    put(outside_ + "/other.txt", "other bytes outside");
    link("../outside/outside.txt", "update.state.tmp");
    link("../outside/other.txt", "update.pending.tmp");
    Digest key = site_->publish("t0", 1, {file("readme.txt", "new bytes")});
    const Tree before = outside();
    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(outside(), before);
    Tree game = tree(game_);
    EXPECT_EQ(game["update.pending"], "readme.txt\n");
    EXPECT_TRUE(game["update.state"].starts_with("@when|1|t0\n")) << game["update.state"];
    EXPECT_FALSE(game.contains("update.state.tmp"));
    EXPECT_FALSE(game.contains("update.pending.tmp"));
}

} // namespace
} // namespace kr::net
