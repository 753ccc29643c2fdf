// The options file: what the reader takes and skips, how values are written,
// and loading and saving with their failures.
#include "script/options_file.hpp"
#include "script/settings.hpp"
#include "temp_folder.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kr::script {
namespace {

const std::string kHeader = "# DODavadi options (written by the client)\n";

// The value of one line read alone, as the file would write it again, or
// "skipped".
std::string readLine(const std::string& line) {
    // Each line gets its own folder and its own Settings, so no value or error carries over from
    // the case before.
    TempFolder dir;
    std::string path = dir.file("o.txt"), error;
    writeText(path, line + "\n");
    Settings s;
    EXPECT_TRUE(s.load(path, error));
    // load returns true even when it skips a line, so the error text is what tells a skipped line
    // from one that was read.
    if (!error.empty()) return "skipped";
    std::string file = s.fileText();
    if (file == kHeader) return "nothing";
    // Cuts the header in front and the line break at the end: "a.b = 1" and its break are 8
    // characters, of which 7 are returned.
    return file.substr(kHeader.size(), file.size() - kHeader.size() - 1);
}

TEST(OptionsFile, WhatTheReaderTakes) {
    // Two characters and 158 more make 160, the longest name the reader takes. The case with one
    // more c has 161 and is skipped.
    const std::string name160 = "a." + std::string(158, 'b');
    // Each accepted line is compared in its rewritten form, so the table also shows how values are
    // normalised: -0x1p4 comes back as -16 and +1e3 as 1000. A # after a value is no comment and
    // spoils the line. 1e400 is too large for a double and is skipped like nan and inf.
    struct Case {
        std::string line, read;
    } cases[] = {
        {"a.b=1", "a.b = 1"},
        {"  a.b\t=\t2.5 \r", "a.b = 2.5"},
        {"a.b = 1 # note", "skipped"},
        {"ab = 1", "skipped"},
        {".a.b = 1", "skipped"},
        {"a.b. = 1", "skipped"},
        {"a b.c = 1", "skipped"},
        {"= 1", "skipped"},
        {"a.b", "skipped"},
        {"a.b =", "skipped"},
        {name160 + " = 1", name160 + " = 1"},
        {name160 + "c = 1", "skipped"},
        {"a.b = true", "a.b = true"},
        {"a.b = false", "a.b = false"},
        {"a.b = TRUE", "skipped"},
        {"a.b = yes", "skipped"},
        {"a.b = -0x1p4", "a.b = -16"},
        {"a.b = +1e3", "a.b = 1000"},
        {"a.b = 0.1", "a.b = 0.10000000000000001"},
        {"a.b = -0", "a.b = 0"},
        {"a.b = 1e16", "a.b = 10000000000000000"},
        {"a.b = 1e400", "skipped"},
        {"a.b = nan", "skipped"},
        {"a.b = inf", "skipped"},
        {"a.b = -infinity", "skipped"},
        {"a.b = 1,5", "skipped"},
        {"a.b = 1 2", "skipped"},
        {"a.b = \"\"", "a.b = \"\""},
        {"a.b = \"say \\\"hi\\\"\\n\\t\\\\\"", "a.b = \"say \\\"hi\\\"\\n\\t\\\\\""},
        {"a.b = \"cr\rinside\"", "a.b = \"cr\rinside\""},
        {"a.b = \"ça €\"", "a.b = \"ça €\""},
        {"a.b = \"\\x\"", "skipped"},
        {"a.b = \"ends \\\"", "skipped"},
        {"a.b = \"a\"b\"", "skipped"},
        {"a.b = \"", "skipped"},
        {"a.b = \"open", "skipped"},
        {"a.b = x = 1", "skipped"},
        {"# a.b = 1", "nothing"},
        {"   ", "nothing"},
    };
    for (const Case& c : cases) EXPECT_EQ(readLine(c.line), c.read) << c.line;
}

// Whole numbers appear without a point or exponent up to at least 1e16. Others get up to 17
// significant digits, which is enough to read the same double back: 0.1 becomes
// 0.10000000000000001, while 2.5 is exact and stays short.
TEST(OptionsFile, ValuesAsWritten) {
    struct Case {
        Value value;
        std::string text;
    } cases[] = {
        {Value(3), "3"},
        {Value(2.5), "2.5"},
        {Value(0.1), "0.10000000000000001"},
        {Value(-0.0), "0"},
        {Value(-8999999999999999.0), "-8999999999999999"},
        {Value(9e15), "9000000000000000"},
        {Value(1e16), "10000000000000000"},
        {Value(5e-324), "4.9406564584124654e-324"},
        {Value(1e300), "1.0000000000000001e+300"},
        {Value::fromBool(true), "true"},
        {Value("tab\tlf\nq\"b\\"), "\"tab\\tlf\\nq\\\"b\\\\\""},
        {Value(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Settings::formatValue(c.value), c.text);
        Value back;
        // Nil is written as empty text, which is no value to the reader, so there is nothing to
        // read back.
        if (c.value.kind == Value::Nil) continue;
        ASSERT_TRUE(Settings::parseValue(c.text, back)) << c.text;
        // Minus zero is written as 0, so sameValue has to treat the two zeros as equal for this
        // case to hold.
        EXPECT_TRUE(Settings::sameValue(back, c.value)) << c.text;
    }
    // Blanks, tabs and carriage returns go from both ends, and the blank between a and b stays.
    EXPECT_EQ(trimBlanks(" \t\r a b \r\t "), "a b");
    EXPECT_EQ(utf8ToWide("ç/x"), "ç/x");
}

TEST(OptionsFile, FirstBadLineReportedAndNothingElseLost) {
    TempFolder dir;
    std::string path = dir.file("options.txt"), error;
    writeText(path, "# comment\n\na.one = 1\nbroken\na.two = \"x\"\r\nalso broken\n"
                    "a.one = 2\na.one = nan\nz.last = true");
    Settings s;
    ASSERT_TRUE(s.load(path, error));
    EXPECT_EQ(error, path + ", line 4: skipped, it is not name = value");
    // Skipping lines doesn't mark the settings as changed, so loading a damaged file gives no
    // reason to rewrite it.
    EXPECT_FALSE(s.unsaved());
    // The later a.one = 2 replaces the 1, but the nan after it is skipped and doesn't disturb the
    // 2.
    EXPECT_EQ(s.fileText(), kHeader + "a.one = 2\na.two = \"x\"\nz.last = true\n");

    // Cleared by hand so that the empty text checked below can't be a leftover or hide one. The
    // second load must also drop the values of the first, since just the header is left.
    error.clear();
    writeText(path, "# only comments\n\n   \n#x\n");
    ASSERT_TRUE(s.load(path, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(s.fileText(), kHeader);
}

TEST(OptionsFile, LoadOfMissingFoldersAndEmptyPaths) {
    TempFolder dir;
    Settings s;
    std::string error;
    // A missing file is no failure and leaves no error, with or without its folder. A folder in
    // the file's place does fail, because something is there that can't be read.
    EXPECT_TRUE(s.load(dir.file("none.txt"), error));
    EXPECT_TRUE(s.load(dir.file("no/such/folder.txt"), error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(s.load(dir.path.string(), error));
    EXPECT_EQ(error, "cannot read " + dir.path.string());
    // The path is kept even though the load failed, so a later save would go to this same place.
    EXPECT_EQ(s.path(), dir.path.string());

    // An empty path: no values, and save never writes.
    ASSERT_TRUE(s.load("", error));
    s.setRaw("keys.x", "M");
    ASSERT_TRUE(s.save(error));
    // With an empty path save reports success and clears the unsaved mark, so the value just set
    // doesn't ask for saving again.
    EXPECT_FALSE(s.unsaved());

    if (::geteuid() != 0) { // root reads whatever the mode says
        std::string locked = dir.file("locked.txt");
        writeText(locked, "a.b = 1\n");
        ::chmod(locked.c_str(), 0);
        error.clear();
        EXPECT_FALSE(s.load(locked, error));
        EXPECT_EQ(error, "cannot read " + locked);
    }
}

TEST(OptionsFile, SaveWritesOnlyAfterChangesAndReadsBack) {
    TempFolder dir;
    std::string path = dir.file("options.txt"), error;
    // No option is ever declared for gone.module. Its line must survive the save, so a module that
    // isn't there doesn't lose its values.
    writeText(path, "gone.module = \"kept\"\nchat.size = 40\n");
    Settings s;
    ASSERT_TRUE(s.load(path, error));
    Settings::Option size;
    size.group = "chat";
    size.name = "size";
    size.type = Settings::Type::Number;
    size.defaultValue = Value(14);
    size.hasRange = true;
    size.minimum = 8;
    size.maximum = 20;
    size.module = 3;
    std::string warning;
    // A stored value outside the range doesn't make declare fail: 40 is over 20, so it is dropped
    // with a warning and the default 14 applies.
    ASSERT_TRUE(s.declare(size, error, warning));
    EXPECT_EQ(warning, "dropped the value of chat.size from the file: chat.size goes from 8 to 20");
    EXPECT_EQ(s.get("chat", "size").number, 14);
    // get knows declared options, so this is Nil although the raw value is still held and is
    // written below.
    EXPECT_EQ(s.get("gone", "module").kind, Value::Nil);
    // Dropping the 40 counts as a change, since the file still holds it.
    EXPECT_TRUE(s.unsaved());
    ASSERT_TRUE(s.set("chat", "size", Value(12.5), error));
    s.setRaw("keys.map.open", "Ctrl+M |  | F5");
    // A name the reader would skip lives for the run only.
    s.setRaw("windows.my mod.bag", "1,2");
    // Eight characters of "windows." and 160 more make 168, over the limit of 160. The name before
    // it fails because of its blank.
    s.setRaw("windows." + std::string(160, 'w'), "1,2");
    ASSERT_TRUE(s.save(error)) << error;
    EXPECT_FALSE(s.unsaved());
    // Lines are written in order of name, so chat now comes before gone, the reverse of the file
    // that was loaded.
    const std::string expected = kHeader + "chat.size = 12.5\ngone.module = \"kept\"\n"
                                           "keys.map.open = \"Ctrl+M |  | F5\"\n";
    EXPECT_EQ(fileText(path), expected);
    // The new text is first written beside the file under this name, and it must be gone once the
    // save has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // No change in between: the second save writes nothing.
    std::filesystem::remove(path);
    ASSERT_TRUE(s.save(error));
    EXPECT_FALSE(std::filesystem::exists(path));

    Settings again;
    // The first load finds no file and the second reads the real one, so a Settings object can be
    // pointed at another path.
    ASSERT_TRUE(again.load(path + "x", error));
    writeText(path, expected);
    ASSERT_TRUE(again.load(path, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(again.fileText(), expected);
}

TEST(OptionsFile, SaveFailuresAreReportedOnce) {
    TempFolder dir;
    std::string error;
    Settings s;
    // The path is a folder with something in it: the rename fails.
    std::string folder = dir.file("taken");
    // A folder can't be replaced by renaming a file onto it, which makes the last step of the save
    // fail after the new file was written.
    std::filesystem::create_directories(folder + "/inside");
    ASSERT_TRUE(s.load(dir.file("none"), error));
    ASSERT_TRUE(s.load(folder + "x", error));
    s.setRaw("keys.x", "M");
    // The same kind of change saves well to takenx beside the folder, so the failure below comes
    // from the path alone.
    ASSERT_TRUE(s.save(error));
    Settings bad;
    std::string path = folder;
    ASSERT_FALSE(bad.load(path, error)); // a folder cannot be read, but the path stays
    error.clear();
    bad.setRaw("keys.x", "M");
    EXPECT_FALSE(bad.save(error));
    // rfind from position 0 tests for the start of the text. The system's reason follows it and
    // isn't compared word for word, just required not to be empty.
    EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot write " + path + ": ").size());
    // The failure clears the unsaved mark, so the same change isn't tried again. The value itself
    // stays in memory, and a new setRaw asks for another save.
    EXPECT_FALSE(bad.unsaved());
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    error.clear();
    EXPECT_TRUE(bad.save(error)); // reported once: nothing left to save
    // The temporary file cannot be made: the options file's own path is named.
    std::string missing = dir.file("no/folder/options.txt");
    // Loading this path succeeds because a missing file counts as empty, so the error has to come
    // from the save. Here no reason follows the path.
    ASSERT_TRUE(bad.load(missing, error));
    bad.setRaw("keys.x", "M");
    EXPECT_FALSE(bad.save(error));
    EXPECT_EQ(error, "cannot write " + missing);
}

} // namespace
} // namespace kr::script
