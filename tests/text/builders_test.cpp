// The builders end to end: krpicbuild turns PNG files and a manifest into
// KRIM entries (beside the entries of a merged pack), krfontbuild renders
// DejaVu into a pack the font set reads, and both write the same bytes for
// the same input.
#include "assets/ui_images.hpp"
#include "base/mapped_file.hpp"
#include "tests/render/frame_check.hpp"
#include "tests/scratch_folder.hpp"
#include "tools/picbuild/lib/picture_builder.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// Read during static initialisation, before a test runs, so KW_BINARY_DIR must already be in the
// environment of the test process.
const std::string kTools = std::string(std::getenv("KW_BINARY_DIR")) + "/tools/";

// A builder test: its files in a scratch folder of its own.
class BuilderFiles : public testing::Test {
  protected:
    // The prefix becomes part of the file name: temp("panel.png") is builders_panel.png on disk,
    // which is the name the manifests below have to use.
    std::string temp(const std::string& name) const { return scratch.file("builders_" + name); }
    kwtest::ScratchFolder scratch{"builders"};
};
using PictureBuilderTest = BuilderFiles;
using FontBuilderTest = BuilderFiles;

// The bytes are copied out because the mapping belongs to the local f. A failed open is recorded
// and the function goes on, since ASSERT_TRUE cannot be used in a function that returns a value.
kw::Bytes fileBytes(const std::string& path) {
    kw::MappedFile f;
    EXPECT_TRUE(f.open(path)) << path;
    return kw::Bytes(f.bytes().begin(), f.bytes().end());
}

// The exit code of a shell command, or -1 when the shell did not end by exiting. The command is
// split by the shell, so paths with spaces would need quoting by the caller.
int run(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ManifestTest, ReadsLinesAndRefusesBadOnes) {
    std::vector<kr::picbuild::ManifestEntry> e;
    std::string error;
    // One text covers a comment, an empty line, a CRLF ending, a tab and a double space as
    // separators, and an entry without margins.
    ASSERT_TRUE(kr::picbuild::parseManifest("# frames\n\nbag 100 bag.png 4 4 4 4\r\n"
                                            "icon\t125  icons/i.png\n",
                                            e, error))
        << error;
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "bag");
    EXPECT_EQ(e[0].margins.right, 4);
    EXPECT_EQ(e[1].percent, 125);
    EXPECT_EQ(e[1].file, "icons/i.png");
    // In turn: no file, a percent that is no number, a percent of zero, three margins instead of
    // four, a margin too large and a negative one.
    for (const char* bad : {"bag 100", "bag x bag.png", "bag 0 b.png", "bag 100 b.png 1 2 3",
                            "bag 100 b.png 1 2 3 70000", "bag 100 b.png 1 2 3 -1"})
        EXPECT_FALSE(kr::picbuild::parseManifest(bad, e, error)) << bad;
    EXPECT_EQ(error, "manifest line 1 is not: name percent file.png [left top right bottom]");
}

TEST_F(PictureBuilderTest, WritesPngPixelsAndMarginsIntoAPack) {
    krtest::Bytes rgba;
    // The channels differ from each other and from pixel to pixel, so a swapped channel or row
    // shows: pixel 29 is 29, 87, 7, 226.
    for (int i = 0; i < 6 * 5; ++i)
        rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(3 * i), 7, std::uint8_t(255 - i)});
    ASSERT_TRUE(krtest::writePng(temp("panel.png"), 6, 5, rgba));
    // The temporary stream is closed at the end of the statement, so the manifest is complete on
    // disk before the tool starts. The margins 2 + 3 fit the width of 6, and 1 + 4 fill the height
    // of 5 exactly.
    std::ofstream(temp("pictures.txt")) << "panel 100 builders_panel.png 2 1 3 4\n"
                                        << "panel 200 builders_panel.png\n";
    const std::string command = kTools + "picbuild/krpicbuild --out ";
    ASSERT_EQ(run(command + temp("a.pack") + " " + temp("pictures.txt")), 0);
    ASSERT_EQ(run(command + temp("b.pack") + " " + temp("pictures.txt")), 0);
    EXPECT_EQ(fileBytes(temp("a.pack")), fileBytes(temp("b.pack")));
    ASSERT_EQ(
        run(command + temp("c.pack") + " --merge " + temp("a.pack") + " " + temp("pictures.txt")),
        1); // the merged entries are there already
    std::ofstream(temp("icon.txt")) << "icon 100 builders_panel.png\n";
    ASSERT_EQ(run(command + temp("c.pack") + " --merge " + temp("a.pack") + " " + temp("icon.txt")),
              0);
    kw::PackReader merged;
    ASSERT_TRUE(merged.open(temp("c.pack")));
    // Two merged entries and the new one, which follows them at index 2.
    ASSERT_EQ(merged.entries.size(), 3u);
    EXPECT_EQ(merged.entries[2].name, "image/icon/100");
    kw::PackReader pack;
    ASSERT_TRUE(pack.open(temp("a.pack")));
    kw::Bytes entry;
    ASSERT_TRUE(pack.read("image/panel/100", entry));
    kr::assets::ImageFile f;
    std::string error;
    ASSERT_TRUE(kr::assets::readImage(f, entry, error)) << error;
    EXPECT_EQ(f.width, 6);
    EXPECT_EQ(f.height, 5);
    EXPECT_EQ(f.right, 3);
    EXPECT_EQ(f.bottom, 4);
    // With both end iterators given, std::equal also fails on a different length.
    EXPECT_TRUE(std::equal(f.pixels.begin(), f.pixels.end(), rgba.begin(), rgba.end()));
    EXPECT_NE(pack.find("image/panel/200"), nullptr);
    // The left and right margins add up to 7, one more than the picture's 6 pixels.
    std::ofstream(temp("wide.txt")) << "panel 100 builders_panel.png 4 0 3 0\n";
    EXPECT_EQ(run(command + temp("d.pack") + " " + temp("wide.txt")), 1);
}

TEST_F(FontBuilderTest, WritesTheSameFontPackEveryTime) {
    // The two sizes after the colon become two entries, font/ui/11 and font/ui/16. The face must
    // be installed at this path.
    const std::string command = kTools +
                                "fontbuild/krfontbuild --font "
                                "ui=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:11,16 --out ";
    ASSERT_EQ(run(command + temp("f1.pack")), 0);
    ASSERT_EQ(run(command + temp("f2.pack")), 0);
    EXPECT_EQ(fileBytes(temp("f1.pack")), fileBytes(temp("f2.pack")));
    kw::PackReader pack;
    ASSERT_TRUE(pack.open(temp("f1.pack")));
    ASSERT_EQ(pack.entries.size(), 2u);
    EXPECT_EQ(pack.entries[0].name, "font/ui/11");
    EXPECT_EQ(pack.entries[1].name, "font/ui/16");
    // Here a font file that does not exist, below a font without sizes; any result but 0 passes,
    // including the -1 of run.
    EXPECT_NE(
        run(kTools + "fontbuild/krfontbuild --font ui=/nowhere.ttf:11 --out " + temp("f3.pack")),
        0);
    EXPECT_NE(run(kTools + "fontbuild/krfontbuild --font ui=x.ttf --out " + temp("f3.pack")), 0);
}

} // namespace
