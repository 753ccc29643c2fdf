// The Pictures folder from user-dirs.dirs and the subfolder rule that keeps
// photos under it.
#include "app/photos_folder.hpp"

#include <gtest/gtest.h>

namespace kr::app {
namespace {

TEST(PicturesDir, ReadsUserDirsLines) {
    struct Case {
        std::string_view text, home, expected;
    };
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

} // namespace
} // namespace kr::app
