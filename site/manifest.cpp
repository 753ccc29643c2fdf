// The signed update manifest, safe relative paths, file digests and stamps.
#include "base/hash.hpp"
#include "site/updater.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

namespace {
constexpr std::size_t kPiece = 4194304;
constexpr std::int64_t kEpochTo1601 = 11644473600; // seconds from 1601 to 1970
} // namespace

bool isSafePath(std::string_view path) {
    static constexpr std::string_view kChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./";
    return !path.empty() && path.size() <= 200 && path.front() != '/' &&
           path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos &&
           path.find_first_not_of(kChars) == std::string_view::npos;
}

std::string digestHex(const Digest& digest) { return kw::hexEncode(digest); }

// Manifest, integers little-endian, L its length:
//   0      4  "KRUP"
//   4      4  version, 1
//   8      .. release: LEB128 count, bytes
//   next   8  time
//   next   .. file count: LEB128, at most 8 x the bytes left
//   each file: path (LEB128 count, bytes), size u64, digest 32, pack u8
//   L - 64 64 Ed25519 signature of bytes 0 .. L - 65
bool Updater::checkManifest(kw::ByteView bytes, const Digest& key, Manifest& out,
                            std::string& error) {
    if (bytes.size() < 80 || bytes.size() > 1048576)
        return error = "the manifest is not one", false;
    kw::ByteView body = bytes.first(bytes.size() - 64);
    std::span<const std::uint8_t, 64> signature(bytes.data() + body.size(), 64);
    if (!kw::ed25519Verify(key, body, signature))
        return error = "the manifest is not signed by the game", false;
    return readManifestBody(body, out, error);
}

bool Updater::readManifestBody(kw::ByteView body, Manifest& out, std::string& error) {
    kw::Reader r(body);
    if (body.size() < 8 || kw::asText(r.readSpan(4)) != "KRUP" || r.readU32() != 1)
        return error = "a manifest of another version", false;
    Manifest m;
    m.release = r.readText();
    m.time = r.readU64();
    std::uint64_t count = r.readVarint();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (r.failed()) return error = "the manifest is damaged", false;
        Manifest::File f;
        f.path = r.readText();
        f.size = r.readU64();
        kw::ByteView d = r.readSpan(32);
        if (d.size() == 32) std::copy(d.begin(), d.end(), f.digest.begin());
        f.pack = r.readU8() != 0;
        if (!r.failed() && !isSafePath(f.path))
            return error = "a path that is not one: " + f.path, false;
        m.files.push_back(std::move(f));
    }
    if (r.failed() || !r.atEnd() || !isSafePath(m.release))
        return error = "the manifest is damaged", false;
    out = std::move(m);
    return true;
}

bool Updater::hashFile(const std::string& path, Digest& out, const std::atomic<bool>* stop) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    kw::Bytes piece(kPiece), digests;
    bool ok = true;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        std::size_t fill = 0;
        while (fill < kPiece) {
            ssize_t n = ::read(fd, piece.data() + fill, kPiece - fill);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            fill += static_cast<std::size_t>(n);
        }
        if (!ok) break;
        if (fill > 0) {
            kw::Bytes d = kw::blake2b(kw::ByteView(piece.data(), fill), 32);
            digests.insert(digests.end(), d.begin(), d.end());
        }
        if (fill < kPiece) break;
    }
    ::close(fd);
    if (!ok) return false;
    kw::Bytes whole = kw::blake2b(digests, 32);
    std::copy(whole.begin(), whole.end(), out.begin());
    return true;
}

std::string fileStamp(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    std::int64_t time =
        (std::int64_t(st.st_mtim.tv_sec) + kEpochTo1601) * 10000000 + st.st_mtim.tv_nsec / 100;
    return std::to_string(static_cast<std::uint64_t>(st.st_size)) + " " + std::to_string(time);
}

} // namespace kr::net
