// Staged files digested by the background piece hasher: the digest must be
// the file digest of what the file holds, at and around piece boundaries,
// after a resume (bytes already there) and when a kernel copy appended part.
#include "base/replace_file.hpp"
#include "site/update_batch.hpp"
#include "tests/site/support/child.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kr::net {
namespace {

kw::Bytes bytesOf(std::size_t n, unsigned seed) {
    kw::Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) x = x * 1103515245u + 12345u, c = static_cast<std::uint8_t>(x >> 24);
    return b;
}

Digest hashed(const std::string& path) {
    Digest d{};
    EXPECT_TRUE(Updater::hashFile(path, d, nullptr));
    return d;
}

TEST(SiteStagedFile, BackgroundDigestIsTheFileDigest) {
    sitetest::ScratchFolder scratch("site-staged");
    const std::string path = scratch.path + "/f.novo", source = scratch.path + "/source";
    constexpr std::size_t P = FileDigest::kPiece;
    struct Case {
        const char* what;
        std::size_t have;  // bytes in the file before it opens (appended to)
        std::size_t write; // bytes written after, in steps of `step`
        std::size_t step;
        std::size_t copied; // then bytes appended by a kernel copy
    } cases[] = {
        {"empty", 0, 0, 1, 0},
        {"one byte", 0, 1, 1, 0},
        {"a piece less one", 0, P - 1, 65536, 0},
        {"a piece", 0, P, P, 0},
        {"a piece and one", 0, P + 1, 1 << 20, 0},
        {"odd steps over pieces", 0, 3 * P + 7, 1000003, 0},
        {"resumed mid-piece", P + 12345, 2 * P, 777777, 0},
        {"resumed at a piece end", 2 * P, 5, 5, 0},
        {"copied across pieces", 33, 100, 100, 2 * P + 9},
    };
    const int folder = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        kw::Bytes all = bytesOf(c.have + c.write + c.copied, static_cast<unsigned>(c.write));
        if (c.have) {
            StagedFile first;
            ASSERT_TRUE(first.create(folder, "f.novo")) << c.what;
            ASSERT_TRUE(first.write(kw::ByteView(all).first(c.have))) << c.what;
        }
        StagedFile out;
        const auto background = StagedFile::Digesting::Background;
        ASSERT_TRUE(c.have ? out.reopen(folder, "f.novo") && out.resume(nullptr, background)
                           : out.create(folder, "f.novo", background))
            << c.what;
        for (std::size_t at = 0; at < c.write; at += c.step)
            ASSERT_TRUE(
                out.write(kw::ByteView(all).subspan(c.have + at, std::min(c.step, c.write - at))))
                << c.what;
        if (c.copied) {
            kw::ByteView tail = kw::ByteView(all).subspan(c.have + c.write);
            std::string error;
            ASSERT_TRUE(kw::replaceFile(source, tail, error)) << error;
            int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_TRUE(out.copy(fd, 0, tail)) << c.what;
            ::close(fd);
        }
        Digest d = out.digest();
        EXPECT_TRUE(out.good()) << c.what;
        out.close();
        EXPECT_EQ(d, hashed(path)) << c.what;
    }
    ::close(folder);
}

} // namespace
} // namespace kr::net
