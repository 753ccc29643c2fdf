// Signed manifests, file digests and stamps, the state file and the two
// decisions resting on it.
#include "site/updater.hpp"
#include "tests/site/support/child.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace kr::net {
namespace {

// Binary mode keeps every byte, carriage returns included. A file that can't be opened gives an
// empty string, so a missing one shows up as a failed comparison and not as an error here.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Copies as many bytes as the hex decodes to, so the text must not decode to more than a Digest
// holds; a shorter one leaves the tail zero.
Digest keyFrom(const std::string& hex) {
    Digest key{};
    kw::Bytes k = kw::hexDecode(hex);
    std::copy(k.begin(), k.end(), key.begin());
    return key;
}

TEST(SiteManifest, CasesSignedByThePublisher) {
    const sitetest::ScratchFolder scratch("site-manifests");
    const std::string& folder = scratch.path;
    // Starts at -1 so that a run that never sets the status can't pass for success.
    int status = -1;
    // The script fills the folder with key.hex, cases.txt and one file per case, so it has to
    // finish before the reads below.
    sitetest::runToEnd({"/usr/bin/python3",
                        sitetest::sourceDir() + "/tests/site/install/manifest_cases.py", folder},
                       &status);
    ASSERT_EQ(status, 0);
    Digest key = keyFrom(readText(folder + "/key.hex"));
    std::istringstream cases(readText(folder + "/cases.txt"));
    std::string line;
    int seen = 0;
    while (std::getline(cases, line)) {
        // A line is a file name, a bar and the expected error. The split is at the first bar, so
        // "good|" gives the name "good" and an empty error, which means that the manifest must be
        // accepted.
        std::string name = line.substr(0, line.find('|'));
        std::string expected = line.substr(line.find('|') + 1);
        std::string bytes = readText(folder + "/" + name);
        Updater::Manifest m;
        // Both outputs start with a marker, so the loop can tell which of them checkManifest
        // wrote.
        m.release = "untouched";
        std::string error = "untouched";
        bool ok = Updater::checkManifest(kw::asBytes(bytes), key, m, error);
        EXPECT_EQ(ok, expected.empty()) << name;
        EXPECT_EQ(ok ? "" : error, expected) << name;
        // Only one of the two outputs is written.
        EXPECT_EQ(ok ? error : m.release, "untouched") << name;
        ++seen;
    }
    // Without this, an empty or shortened case list would pass, because the loop would check
    // little or nothing.
    EXPECT_GT(seen, 20);

    Updater::Manifest m;
    std::string error;
    ASSERT_TRUE(Updater::checkManifest(kw::asBytes(readText(folder + "/good")), key, m, error));
    EXPECT_EQ(m.release, "r1");
    EXPECT_EQ(m.time, 100u);
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].path, "a/b.c-d_e");
    EXPECT_EQ(m.files[0].size, 5u);
    EXPECT_EQ(m.files[0].digest[31], 31);
    EXPECT_FALSE(m.files[0].pack);
    EXPECT_EQ(m.files[1].path, "dir/");
    EXPECT_TRUE(m.files[1].pack);
    EXPECT_EQ(readText(folder + "/smallest").size(), 83u);
}

TEST(SiteManifest, SafePaths) {
    // The limit is 200 characters. Names ending in .novo or .velho are refused in any part of the
    // path, since those endings mark staged and leftover files; "a.novox" passes because the
    // ending must close the part.
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"a/b.c-d_e", true}, {"dir/", true},      {std::string(200, 'x'), true},
        {"", false},         {"a..b", false},     {"a//b", false},
        {"/a", false},       {"a\\b", false},     {"a:b", false},
        {"a b", false},      {"\xC3\xA9", false}, {std::string(201, 'x'), false},
        {"a.novo", false},   {"a.novo/b", false}, {"a/b.velho", false},
        {"a/.novo", false},  {"a.novox", true},   {"a.novo.txt/novo", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafePath(c.path), c.ok) << c.path;
}

// Digests and stamps against hashlib and os.stat, at the piece boundaries.
TEST(SiteManifest, DigestsAndStampsMatchTheOracle) {
    const sitetest::ScratchFolder scratch("site-digests");
    const std::string& folder = scratch.path;
    const std::uint64_t mib4 = 4194304;
    // Empty, one byte, exactly 4 MiB, one byte past it, and 9 MiB, which is two whole 4 MiB pieces
    // and 1 MiB over.
    std::vector<std::uint64_t> sizes = {0, 1, mib4, mib4 + 1, 9 * 1048576};
    std::vector<std::string> args = {"/usr/bin/python3",
                                     sitetest::sourceDir() + "/tests/site/install/file_oracle.py"};
    for (std::uint64_t size : sizes) {
        std::string path = folder + "/f" + std::to_string(size);
        std::string data(size, '\0');
        // Keeps the low byte of the shifted product, so neighbouring bytes differ: byte 0 is 0 and
        // byte 1 is 187, the low byte of 324027.
        for (std::uint64_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
        writeText(path, data);
        // The order matters: the oracle's answers are matched to sizes by position, and file i is
        // args[2 + i], after the interpreter and the script.
        args.push_back(path);
    }
    std::istringstream oracle(sitetest::runToEnd(args));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string hex, size, time;
        ASSERT_TRUE(oracle >> hex >> size >> time);
        Digest d;
        ASSERT_TRUE(Updater::hashFile(args[2 + i], d, nullptr));
        EXPECT_EQ(digestHex(d), hex) << sizes[i];
        EXPECT_EQ(fileStamp(args[2 + i]), size + " " + time) << sizes[i];
    }
    // The flag is set before the call and args[2] is the empty file, so hashFile must notice a
    // stop even when there is nothing to read.
    std::atomic<bool> stop{true};
    Digest d;
    EXPECT_FALSE(Updater::hashFile(args[2], d, &stop));
    EXPECT_FALSE(Updater::hashFile(folder + "/missing", d, nullptr));
    EXPECT_EQ(fileStamp(folder + "/missing"), "");
    // A rename keeps the stamp.
    std::string before = fileStamp(args[3]);
    ASSERT_EQ(::rename(args[3].c_str(), (folder + "/moved").c_str()), 0);
    EXPECT_EQ(fileStamp(folder + "/moved"), before);
}

TEST(SiteManifest, StateLines) {
    const sitetest::ScratchFolder scratch("site-state");
    const std::string& folder = scratch.path;
    // The name ends at the first bar and the digest starts after the last, so "a|1|2|3" becomes a
    // with "1|2" and "3". Lines with fewer than two bars are skipped, empty fields are kept, and
    // the later line for b replaces the earlier one.
    writeText(folder + "/update.state", "a|1|2|3\n"
                                        "one|bar\n"
                                        "nothing\n"
                                        "b|x|y\r\n"
                                        "a2||\n"
                                        "b|later|wins\n"
                                        "@when|100|r1\n");
    Updater::State s = Updater::readState(folder);
    Updater::State expected = {
        {"a", {"1|2", "3"}}, {"b", {"later", "wins"}}, {"a2", {"", ""}}, {"@when", {"100", "r1"}}};
    EXPECT_EQ(s, expected);
    s["c/d"] = {"5 6", "ab"};
    Updater::writeState(folder, s);
    // Entries are written in byte order of their names, "@" before the letters, and the skipped
    // lines are gone.
    EXPECT_EQ(readText(folder + "/update.state"),
              "@when|100|r1\na|1|2|3\na2||\nb|later|wins\nc/d|5 6|ab\n");
    EXPECT_EQ(Updater::readState(folder), s);
    EXPECT_TRUE(Updater::readState(folder + "/missing").empty());
}

TEST(SiteManifest, OlderManifestsAreRefused) {
    // An equal time is accepted, so the same manifest can be taken again. An empty or non-numeric
    // record counts as no earlier time, while one too large for 64 bits counts as later than 5 and
    // refuses.
    struct Case {
        const char* when;
        std::uint64_t time;
        bool ok;
    } cases[] = {
        {"100", 99, false}, {"100", 100, true}, {"100", 101, true},
        {"", 0, true},      {"abc", 5, true},   {"99999999999999999999", 5, false},
    };
    for (const Case& c : cases) {
        Updater::State s = {{"@when", {c.when, "old"}}};
        Updater::Manifest m;
        m.release = "new";
        m.time = c.time;
        std::string error;
        EXPECT_EQ(Updater::acceptManifest(s, m, error), c.ok) << c.when << " " << c.time;
        if (c.ok) {
            EXPECT_EQ(s["@when"], std::make_pair(std::to_string(c.time), std::string("new")));
        } else {
            EXPECT_EQ(error, "the site has an older version than this one");
            // A refusal must leave the record alone, or the next check would compare against the
            // refused manifest.
            EXPECT_EQ(s["@when"].second, "old");
        }
    }
}

// A file is decided by its stamp first: the same stamp is never read again,
// a changed one is digested and recorded.
TEST(SiteManifest, CurrentFilesByStampThenDigest) {
    const sitetest::ScratchFolder scratch("site-current");
    const std::string& folder = scratch.path;
    writeText(folder + "/f", "new bytes");
    Digest actual;
    ASSERT_TRUE(Updater::hashFile(folder + "/f", actual, nullptr));
    Updater::Manifest::File file{"f", 9, actual, false};
    std::string stamp = fileStamp(folder + "/f");

    // The recorded digest is deliberately not the file's: reading the file would have made the
    // answer true and replaced the record.
    Updater::State s = {{"f", {stamp, "recorded-otherwise"}}};
    EXPECT_FALSE(Updater::isCurrent(folder, file, s, nullptr)); // not read again
    EXPECT_EQ(s["f"].second, "recorded-otherwise");

    s = {{"f", {"0 0", "stale"}}};
    EXPECT_TRUE(Updater::isCurrent(folder, file, s, nullptr));
    EXPECT_EQ(s["f"], std::make_pair(stamp, digestHex(actual)));

    Updater::Manifest::File missing{"gone", 1, actual, false};
    EXPECT_FALSE(Updater::isCurrent(folder, missing, s, nullptr));
    // The subscript itself would create an empty pair, so this shows that no digest was recorded
    // for the missing file.
    EXPECT_EQ(s["gone"], std::make_pair(std::string(), std::string()));

    std::atomic<bool> stop{true};
    s = {{"f", {"0 0", "kept"}}};
    // The stale stamp forces a digest, which the stop flag cuts off; the old record must survive,
    // as no finished digest exists to replace it.
    EXPECT_FALSE(Updater::isCurrent(folder, file, s, &stop));
    EXPECT_EQ(s["f"].second, "kept");
}

} // namespace
} // namespace kr::net
