// Applying staged files at start, on a real filesystem: whole trees are
// compared before and after, failures are injected by a non-empty folder in
// the installed file's place.
#include "site/apply_update.hpp"
#include "tests/site/install/tree.hpp"
#include "tests/site/support/child.hpp"

#include <gtest/gtest.h>

namespace kr::net {
namespace {

using sitetest::put;
using sitetest::Tree;
using sitetest::tree;

class ApplyTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(game_); }
    // The game folder's tree, the sandbox beside it unchanged.
    Tree after(const Tree& outsideBefore) {
        Tree all = tree(sandbox_), outside;
        for (auto& [path, text] : all)
            if (!path.starts_with("game")) outside[path] = text;
        EXPECT_EQ(outside, outsideBefore);
        return tree(game_);
    }
    Tree outside() {
        Tree t;
        for (auto& [path, text] : tree(sandbox_))
            if (!path.starts_with("game")) t[path] = text;
        return t;
    }
    const sitetest::ScratchFolder scratch_{"site-apply"};
    const std::string sandbox_ = scratch_.path, game_ = sandbox_ + "/game";
};

TEST_F(ApplyTest, ListedFilesTakeTheirPlacesAndUnsafeLinesChangeNothing) {
    put(game_ + "/a", "old a");
    put(game_ + "/a.novo", "new a");
    put(game_ + "/a.velho", "left from before");
    put(game_ + "/sub/b.novo", "new b"); // nothing installed yet
    put(sandbox_ + "/x", "outside");
    put(sandbox_ + "/x.novo", "outside staged");
    put(sandbox_ + "/y.novo", "y");
    put(game_ + "/update.pending",
        "a\n../x\n/x\na//b\nsub\\b\nc:d\n" + std::string(201, 'y') + "\n..\nsub/b\r\nmissing\n");
    Tree before = outside();
    EXPECT_TRUE(applyPendingUpdate(game_));
    Tree expected = {{"a", "new a"}, {"sub", "<dir>"}, {"sub/b", "new b"}};
    EXPECT_EQ(after(before), expected);
}

TEST_F(ApplyTest, NothingListedCleansLeftoversOfTheGameFolderOnly) {
    put(game_ + "/a.velho", "old");
    put(game_ + "/b.velho", "old");
    put(game_ + "/keep", "k");
    put(game_ + "/sub/c.velho", "old, in a subfolder");
    put(game_ + "/update.pending", "nothing-staged\n");
    // A listed path without a staged file is skipped and the list goes;
    // leftovers wait for a start that finds no list.
    EXPECT_FALSE(applyPendingUpdate(game_));
    Tree expected = {{"a.velho", "old"},
                     {"b.velho", "old"},
                     {"keep", "k"},
                     {"sub", "<dir>"},
                     {"sub/c.velho", "old, in a subfolder"}};
    EXPECT_EQ(tree(game_), expected);
    EXPECT_FALSE(applyPendingUpdate(game_));
    expected.erase("a.velho");
    expected.erase("b.velho");
    EXPECT_EQ(tree(game_), expected);
}

TEST_F(ApplyTest, APathThatCannotTakeItsPlaceStaysListed) {
    struct Case {
        const char* list;
        bool applied;
        Tree expected;
    } cases[] = {
        {"d\n",
         false,
         {{"d", "<dir>"},
          {"d/inside", "i"},
          {"d.novo", "new d"},
          {"update.pending", "d\n"},
          {"ok.novo", "new ok"}}},
        {"d\nok\nd\n",
         true,
         {{"d", "<dir>"},
          {"d/inside", "i"},
          {"d.novo", "new d"},
          {"update.pending", "d\nd\n"},
          {"ok", "new ok"}}},
    };
    for (const Case& c : cases) {
        SetUp();
        put(game_ + "/d/inside", "i"); // a non-empty folder where the file goes
        put(game_ + "/d.novo", "new d");
        put(game_ + "/ok.novo", "new ok");
        put(game_ + "/update.pending", c.list);
        EXPECT_EQ(applyPendingUpdate(game_), c.applied) << c.list;
        EXPECT_EQ(tree(game_), c.expected) << c.list;
    }
}

} // namespace
} // namespace kr::net
