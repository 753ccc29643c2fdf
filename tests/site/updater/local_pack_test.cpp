// The installed-pack reader on damaged files: block offsets near the top of
// the 64-bit range and indexes outside the file list nothing they cannot
// back with bytes.
#include "site/local_pack.hpp"
#include "tests/site/updater/update_site.hpp"

namespace kr::net {
namespace {

using namespace sitetest;

// Stores the value low byte first, so 0x0102 becomes 02 01 and then six zero bytes; the string
// must already hold at + 8 bytes.
void patchU64(std::string& bytes, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
std::uint64_t readU64(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    // The cast to an unsigned byte comes before the widening: a signed char of 0x80 or more would
    // otherwise spread ones over the higher bytes.
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
    return v;
}

TEST(SiteLocalPack, OffsetsThatWouldWrapAreRefused) {
    const sitetest::ScratchFolder scratch("site-local-pack");
    const std::string& folder = scratch.path;
    writePack(folder + "/p.pack", {1, 2, 3});
    std::string pack = readFile(folder + "/p.pack");
    kw::PackPlan plan;
    // The plan comes from the undamaged pack's index, so each damaged copy is asked for the same
    // three blocks.
    ASSERT_TRUE(plan.parse(kw::asBytes(readFile(folder + "/p.pack.index"))));
    const std::uint64_t indexAt = readU64(pack, 16);
    // An offset of UINT64_MAX - 10 plus a stored size of 50 wraps to 39, which a plain end-of-file
    // comparison would accept. Spoiling block 0 alone must leave the other two found.
    struct Case {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        std::size_t found; // blocks found afterwards
    } cases[] = {
        {"intact", 0, 0, 3},
        {"block 0 offset near 2^64", indexAt, UINT64_MAX - 10, 2},
        {"block 0 offset at the end", indexAt, pack.size(), 2},
        {"index beyond the file", 16, pack.size() - 10, 0},
        {"index length that wraps", 24, UINT64_MAX - 5, 0},
    };
    for (const Case& c : cases) {
        std::string damaged = pack;
        // Position 0 means no patch, which keeps the first case intact.
        if (c.at) patchU64(damaged, c.at, c.value);
        put(folder + "/d.pack", damaged);
        LocalPack local;
        local.open(folder + "/d.pack");
        std::size_t found = 0;
        for (const kw::PackBlock& b : plan.index.blocks) {
            const kw::PackBlock* hit = local.find(b);
            if (!hit) continue;
            ++found;
            // A block that is found must also yield its full stored bytes.
            EXPECT_EQ(local.stored(*hit).size(), b.storedSize) << c.what;
        }
        EXPECT_EQ(found, c.found) << c.what;
    }
    LocalPack missing;
    missing.open(folder + "/none.pack");
    EXPECT_EQ(missing.blockCount(), 0u);
}

} // namespace
} // namespace kr::net
