// The signed update manifest, safe relative paths, file digests and stamps.
#include "base/hash.hpp"
#include "site/updater.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

namespace {
// Checks and reads the signed list of files, and makes the digests and stamps that files are
// compared by. checkManifest verifies the signature before readManifestBody parses anything, and
// every file path must pass isSafePath before the result is handed out. FileDigest hashes in two
// levels, BLAKE2b of each piece of kPiece bytes and then of those digests in order, so pieces may
// be hashed apart and still give what hashFile gets by reading from start to end.
constexpr std::int64_t kEpochTo1601 = 11644473600;        // seconds from 1601 to 1970
constexpr std::size_t kSmallestFile = 1 + 1 + 8 + 32 + 1; // bytes of a file record
} // namespace

namespace {
// The 66 bytes a safe path may hold: a-z A-Z 0-9 - _ . /
constexpr std::array<bool, 256> kPathBytes = [] {
    std::array<bool, 256> t{};
    for (char c :
         std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./"))
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();
} // namespace

bool isSafePath(std::string_view path) {
    if (path.empty() || path.size() > 200 || path.front() == '/') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!kPathBytes[static_cast<unsigned char>(path[i])]) return false;
        // Refuses ".." and "//" anywhere, so "a..b" fails too, while "a.b/c" passes.
        if (i > 0 && (path[i] == '.' || path[i] == '/') && path[i - 1] == path[i]) return false;
    }
    // A name ending in a suffix of the updater's own files would be another
    // entry's staged copy (or the folder of one), or a leftover to delete.
    for (std::size_t begin = 0, end = 0; end != std::string_view::npos; begin = end + 1) {
        // Folder names are checked as well as the last one. At the last name end is npos, substr
        // stops at the end of the path, and the loop ends.
        end = path.find('/', begin);
        std::string_view name = path.substr(begin, end - begin);
        if (name.ends_with(kStagedSuffix) || name.ends_with(kReplacedSuffix)) return false;
    }
    return true;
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
    // The comma sets the error text and then returns false.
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
    // The count comes from the file, so the reservation is capped by what the rest could hold: 430
    // bytes left reserve at most 10 records of 43 bytes.
    m.files.reserve(std::min<std::uint64_t>(count, r.left() / kSmallestFile));
    for (std::uint64_t i = 0; i < count; ++i) {
        // Ends the loop soon after the bytes run out, however large the count claims to be.
        if (r.failed()) return error = "the manifest is damaged", false;
        Manifest::File f;
        f.path = r.readText();
        f.size = r.readU64();
        kw::ByteView d = r.readSpan(32);
        if (d.size() == 32) std::copy(d.begin(), d.end(), f.digest.begin());
        f.pack = r.readU8() != 0;
        // After a failed read the path means nothing, so that case is left to be reported as
        // damage.
        if (!r.failed() && !isSafePath(f.path))
            return error = "a path that is not one: " + f.path, false;
        m.files.push_back(std::move(f));
    }
    if (r.failed() || !r.atEnd() || !isSafePath(m.release))
        return error = "the manifest is damaged", false;
    // Written only once everything has passed; on failure the caller's manifest stays as it was.
    out = std::move(m);
    return true;
}

void FileDigest::add(kw::ByteView bytes) {
    while (!bytes.empty()) {
        // At a piece boundary whole pieces are hashed straight from the caller's bytes, without
        // copying them into piece_.
        if (piece_.empty() && bytes.size() >= kPiece) {
            kw::Bytes d = kw::blake2b(bytes.first(kPiece), 32);
            digests_.insert(digests_.end(), d.begin(), d.end());
            bytes = bytes.subspan(kPiece);
            continue;
        }
        // With 10 bytes missing from piece_ and 25 coming in, 10 complete and hash it and 15 start
        // the next, so the result does not depend on how the calls split the data.
        std::size_t take = std::min(bytes.size(), kPiece - piece_.size());
        piece_.insert(piece_.end(), bytes.begin(), bytes.begin() + take);
        bytes = bytes.subspan(take);
        if (piece_.size() == kPiece) {
            kw::Bytes d = kw::blake2b(piece_, 32);
            digests_.insert(digests_.end(), d.begin(), d.end());
            piece_.clear();
        }
    }
}

void FileDigest::addPiece(kw::ByteView bytes, const Digest& digest) {
    // A ready digest fits only at a piece boundary; otherwise the bytes are hashed again. It is
    // taken unchecked, and a piece shorter than kPiece must be the last, or later boundaries
    // shift.
    if (!piece_.empty() || bytes.size() > kPiece) return add(bytes);
    digests_.insert(digests_.end(), digest.begin(), digest.end());
}

Digest FileDigest::finish() const {
    // Works on a copy, so finish changes nothing and more bytes can still be added.
    kw::Bytes all = digests_;
    if (!piece_.empty()) {
        kw::Bytes d = kw::blake2b(piece_, 32);
        all.insert(all.end(), d.begin(), d.end());
    }
    kw::Bytes whole = kw::blake2b(all, 32);
    Digest out;
    std::copy(whole.begin(), whole.end(), out.begin());
    return out;
}

bool Updater::hashFile(const std::string& path, Digest& out, const std::atomic<bool>* stop) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    kw::Bytes piece(FileDigest::kPiece);
    FileDigest digest;
    bool ok = true;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        std::size_t fill = 0;
        // A read may return less than asked; filling the piece first means that a short one marks
        // the end of the file.
        while (fill < piece.size()) {
            ssize_t n = ::read(fd, piece.data() + fill, piece.size() - fill);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            fill += static_cast<std::size_t>(n);
        }
        if (!ok) break;
        digest.add(kw::ByteView(piece.data(), fill));
        // A file of exactly two pieces takes a third round that reads nothing and adds nothing.
        if (fill < piece.size()) break;
    }
    ::close(fd);
    if (ok) out = digest.finish();
    return ok;
}

namespace {
std::string stampOf(const struct stat& st) {
    // Counts 100 ns steps since 1601: one second after the start of 1970 gives 11644473601 x
    // 10000000. Finer nanoseconds are dropped.
    std::int64_t time =
        (std::int64_t(st.st_mtim.tv_sec) + kEpochTo1601) * 10000000 + st.st_mtim.tv_nsec / 100;
    return std::to_string(static_cast<std::uint64_t>(st.st_size)) + " " + std::to_string(time);
}
} // namespace

std::string fileStamp(const std::string& path) {
    struct stat st;
    // Follows a link to its target, unlike fileStampAt, which stamps the link itself; both give an
    // empty text when the file cannot be examined.
    return ::stat(path.c_str(), &st) == 0 ? stampOf(st) : std::string();
}

std::string fileStampAt(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? stampOf(st)
                                                                          : std::string();
}

} // namespace kr::net
