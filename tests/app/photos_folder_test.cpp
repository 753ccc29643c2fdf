// The Pictures folder from user-dirs.dirs and the subfolder rule that keeps
// photos under it.
#include "app/photos_folder.hpp"
#include "tests/site/support/child.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace kr::app {
namespace {

// An empty result is the one sign of "no usable folder", so a missing line, a malformed one and a
// relative path all look alike to the caller.
TEST(PicturesDir, ReadsUserDirsLines) {
    struct Case {
        std::string_view text, home, expected;
    };
    // The last good line wins, so "/a" followed by "/b" gives "/b". The key has to match whole,
    // which is why XDG_PICTURES_DIRX does not count. After the closing quote only blanks, a "#"
    // note or the line end may follow, and a value that ends in a lone backslash is refused.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/a", "/home/a/Bilder"},
        {"# c\n  XDG_PICTURES_DIR = \"/srv/pics\"  # note\r\n", "/h", "/srv/pics"},
        {"XDG_PICTURES_DIR=\"$HOME/My\\\"Pics\"", "/h", "/h/My\"Pics"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/h", "/h"},
        {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/h", "/b"},
        {"XDG_PICTURES_DIRX=\"/a\"\nXDG_MUSIC_DIR=\"/m\"\n", "/h", ""},
        {"XDG_PICTURES_DIR=$HOME/p\n", "/h", ""},      // not quoted
        {"XDG_PICTURES_DIR=\"rel/p\"\n", "/h", ""},    // relative
        {"XDG_PICTURES_DIR=\"$HOMEx/p\"\n", "/h", ""}, // not the variable
        {"XDG_PICTURES_DIR=\"$HOME/p\"\n", "", ""},    // no HOME
        {"XDG_PICTURES_DIR=\"/a\" junk\n", "/h", ""},
        {"XDG_PICTURES_DIR=\"/a\\", "/h", ""},
        {"", "/h", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readPicturesDir(c.text, c.home), c.expected) << c.text;
}

TEST(PicturesDir, SubfolderRule) {
    struct Case {
        std::string_view folder;
        bool ok;
    };
    // The rule looks at the parts of the path, not at where it ends up: "a/.." would stay inside
    // the folder and is still refused. Doubled and trailing slashes are harmless, and an empty
    // folder means Pictures itself. The case with a NUL byte gives its length, 3, because a plain
    // literal would end at "a".
    const Case cases[] = {
        {"", true},
        {"shots", true},
        {"a/b", true},
        {"a//b/", true},
        {"/etc", false},
        {"../x", false},
        {"a/../../b", false},
        {"a/..", false},
        {"./a", false},
        {"..", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPlainSubfolder(c.folder), c.ok) << c.folder;
}

// Puts a variable of the environment back as it was (unset included).
struct SavedVariable {
    const char* name;
    // Empty optional means the variable was unset, which differs from set to "". The text is
    // copied because a later setenv may invalidate the pointer from getenv.
    std::optional<std::string> value;
    explicit SavedVariable(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) value = v;
    }
    ~SavedVariable() { value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name); }
};

TEST(PicturesDir, FromUserDirsFileElseHomePictures) {
    namespace fs = std::filesystem;
    const sitetest::ScratchFolder scratch("pictures");
    const fs::path home = scratch.path;
    fs::create_directories(home / "cfg");
    // Both are saved before the first setenv below and restored when the test ends, so later tests
    // in this process see their own environment.
    const SavedVariable savedHome("HOME"), savedConfig("XDG_CONFIG_HOME");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    EXPECT_EQ(picturesFolder(), home.string() + "/Pictures");
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // next call. That call must read the file afresh, not repeat the earlier fallback.
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Shots\"\n";
    EXPECT_EQ(picturesFolder(), home.string() + "/Shots");
    ::setenv("HOME", "relative", 1);
    // With a relative HOME the answer is empty, not a path that would depend on the working
    // directory.
    EXPECT_EQ(picturesFolder(), "");
}

} // namespace
} // namespace kr::app
