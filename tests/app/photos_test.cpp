// Photo paths: the folder rule that keeps photos under Pictures, names taken
// by files or by photos still being written, and the centre crop of web
// pictures.
#include "app/photos.hpp"
#include "app/pictures.hpp"
#include "tests/site/support/child.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kr::app {
namespace {

namespace fs = std::filesystem;

TEST(Photos, FolderStaysUnderPictures) {
    struct Case {
        std::string_view pictures, folder, expected;
    };
    const Case cases[] = {
        {"/home/a/Pictures", "", "/home/a/Pictures"},
        {"/home/a/Pictures/", "game/shots/", "/home/a/Pictures/game/shots"},
        {"/home/a/Pictures", "/etc", ""},
        {"/home/a/Pictures", "../x", ""},
        {"/home/a/Pictures", "a/../../b", ""},
        {"", "shots", ""}, // no Pictures folder: nothing is written, not even into "/"
    };
    for (const Case& c : cases)
        EXPECT_EQ(photoFolder(c.pictures, c.folder), c.expected) << c.folder;
}

TEST(Photos, NameOfLocalTime) {
    std::tm local{};
    local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 7;
    local.tm_hour = 9, local.tm_min = 5, local.tm_sec = 3;
    EXPECT_EQ(photoName(local), "2026-12-07 09-05-03.png");
}

TEST(Photos, FreeNameSkipsFilesAndPendingPhotos) {
    const sitetest::ScratchFolder scratch("photos");
    const fs::path folder = scratch.path;
    const std::string base = folder.string();
    const std::string name = "2026-01-01 10-00-00.png";
    EXPECT_EQ(freePhotoPath(base, name, {}), base + "/" + name);
    std::ofstream(folder / name) << "x";
    EXPECT_EQ(freePhotoPath(base, name, {}), base + "/2026-01-01 10-00-00 2.png");
    const std::vector<std::string> pending = {base + "/2026-01-01 10-00-00 2.png"};
    EXPECT_EQ(freePhotoPath(base, name, pending), base + "/2026-01-01 10-00-00 3.png");
}

TEST(Pictures, CentreCropBeforeScaling) {
    // A source with a distinct colour per column third (wide) or row third
    // (tall): the asked square must show only the middle third.
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{300, 100}, Case{100, 300}}) {
        Rgba source{c.width, c.height, {}};
        source.pixels.resize(static_cast<std::size_t>(c.width) * c.height * 4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int third = (c.width > c.height ? x : y) / 100;
                std::uint8_t* p = &source.pixels[(static_cast<std::size_t>(y) * c.width + x) * 4];
                p[0] = static_cast<std::uint8_t>(third * 100), p[1] = 7, p[2] = 9, p[3] = 255;
            }
        Rgba out;
        fitPicture(source, 50, 50, out);
        ASSERT_EQ(out.pixels.size(), 50u * 50 * 4);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            ASSERT_EQ(out.pixels[i], 100) << c.width << "x" << c.height << " at " << i / 4;
    }
}

TEST(Pictures, TransparentPixelsDoNotDarkenEdges) {
    // Left column clear black, right column opaque white: the average is
    // white at half alpha, not grey.
    Rgba source{2, 2, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}};
    Rgba out;
    fitPicture(source, 1, 1, out);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{255, 255, 255, 128}));
}

} // namespace
} // namespace kr::app
