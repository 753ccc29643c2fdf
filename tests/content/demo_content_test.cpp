// The built demo content: each pack opens with what the client asks of it,
// the asset pack only under the demo key, and translations are found by key.
#include "base/data/pack.hpp"
#include "base/hash.hpp"
#include "base/pack.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Falls back to the working directory when KW_BINARY_DIR is unset, since getenv then returns null
// and std::string must not be built from null: "demo.pack" becomes "./content/demo/demo.pack".
std::string built(const std::string& name) {
    const char* root = std::getenv("KW_BINARY_DIR");
    return std::string(root ? root : ".") + "/content/demo/" + name;
}

// The key is read from the source tree, while the packs come from the build tree, so both
// variables matter when the test runs elsewhere.
std::string source(const std::string& name) {
    const char* root = std::getenv("KW_SOURCE_DIR");
    return std::string(root ? root : ".") + "/content/demo/" + name;
}

TEST(DemoContent, AssetPackOpensOnlyUnderTheDemoKey) {
    kw::PackReader pack;
    kw::Bytes objects;
    // The pack key is shared by the whole process, not held by a reader, so it is cleared first;
    // the failed read below then comes from having no key.
    kw::clearPackKey();
    ASSERT_TRUE(pack.open(built("demo.pack")));
    EXPECT_FALSE(pack.read("objects", objects));
    std::string error;
    ASSERT_TRUE(kw::loadPackKey(source("pack.key"), error)) << error;
    // Opened again now that the key is loaded, so the test does not depend on a reader opened
    // without a key noticing a later one.
    ASSERT_TRUE(pack.open(built("demo.pack")));
    EXPECT_TRUE(pack.read("objects", objects));
    EXPECT_TRUE(pack.find("page/00000"));
    kw::clearPackKey();
}

TEST(DemoContent, CorePackHoldsTheFontsAndPicturesTheClientNeeds) {
    kw::PackReader pack;
    ASSERT_TRUE(pack.open(built("core.pack")));
    for (const char* name : {"font/ui/16", "font/ui-bold/14", "font/ui-bold/16", "font/strong/13",
                             "image/panel/100", "image/panel/200", "image/button/100"})
        EXPECT_TRUE(pack.find(name)) << name;
    // The marks the map scene draws by name, at both scales.
    for (std::string mark : {"brilho", "estrela", "caveira1", "caveira2", "caveira3", "caveira4",
                             "caveira5", "caveira6", "glint"})
        for (const char* percent : {"/100", "/200"})
            EXPECT_TRUE(pack.find("image/marca/" + mark + percent)) << mark << percent;
}

TEST(DemoContent, DataPackHasDefinitionsTablesAndTranslations) {
    kw::data::Pack data;
    std::string error;
    ASSERT_TRUE(data.open(built("data.pack"), error, true)) << error;
    EXPECT_FALSE(data.systems.empty());
    for (const char* name : {"item", "floorchange", "mapcolor", "text_en", "text_es", "text_pl"})
        EXPECT_TRUE(data.table(name)) << name;
    kw::Plain p;
    ASSERT_TRUE(data.table("text_en"));
    // A translation's key is the hex text of the 8-byte BLAKE2b hash of the original phrase, 16
    // digits for "Sair". The ASSERT before it keeps a missing table from being dereferenced.
    ASSERT_TRUE(data.table("text_en")->find(kw::hexEncode(kw::blake2b(kw::asBytes("Sair"), 8)), p));
    EXPECT_EQ(p.text, "Quit");
    ASSERT_TRUE(data.table("floorchange")->find("130", p));
    EXPECT_EQ(p.text, "down");
}

TEST(DemoContent, GameFileHoldsTheModuleListsAndBaseStyle) {
    kw::PackReader pack;
    ASSERT_TRUE(pack.open(built("game.pack")));
    for (const char* name : {"modulos.txt", "primeira.txt", "base/base.krss"})
        EXPECT_TRUE(pack.find(name)) << name;
}

} // namespace
