// Opening, indexing, reading, appending and rewriting the chunk cache file
// with plain POSIX calls on one descriptor: headers are indexed at open, data
// is read only when a chunk is needed, every append is one positioned write,
// and a rewrite goes through the safe replace of a whole file.
#include "net/chunk_cache.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/replace_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kr::net {

namespace {

constexpr std::uint8_t magic[4] = {'K', 'W', 'C', 'C'};
constexpr std::uint64_t headerSize = 20;

bool readAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Opens path for reading and writing without following a link; a missing
// file is made for the user alone, holding only the magic.
int openOrMake(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ssize_t n;
    do n = ::pwrite(fd, magic, sizeof magic, 0);
    while (n < 0 && errno == EINTR);
    if (n == sizeof magic) return fd;
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
}

void appendHeader(kw::Bytes& out, std::uint64_t key, std::uint64_t hash, std::uint64_t length) {
    kw::appendLE(out, key, 8);
    kw::appendLE(out, hash, 8);
    kw::appendLE(out, length, 4);
}

} // namespace

ChunkCache::~ChunkCache() { close(); }

void ChunkCache::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    index_.clear();
    append_ = live_ = 0;
}

void ChunkCache::open(const std::string& path) {
    close();
    path_ = path;
    compactFailed_ = false;
    if (!path.empty() && openFile(path)) compactIfWasteful();
}

// True with the file indexed; a file that is not a plain file holding the
// magic is closed unchanged.
bool ChunkCache::openFile(const std::string& path) {
    int fd = openOrMake(path);
    if (fd < 0) return false;
    std::uint8_t head[4];
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !readAt(fd, head, 4, 0) ||
        std::memcmp(head, magic, 4) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    scan(static_cast<std::uint64_t>(st.st_size));
    return true;
}

// File layout (integers little-endian): "KWCC", then records one after another.
// Record header, 20 bytes:
//   0  u64  key: layer << 40 | chunk x << 24 | chunk y << 8 | floor
//   8  u64  content hash of the chunk's plain wire bytes
//   16 u32  length of the data, at most 1 MiB
//   20 ...  data: the wire bytes compressed, as the server sent them
// The scan stops at the first record that does not fit; the next append
// writes over it.
void ChunkCache::scan(std::uint64_t fileSize) {
    std::uint64_t at = 4;
    std::uint8_t h[headerSize];
    while (at + headerSize <= fileSize && readAt(fd_, h, headerSize, at)) {
        kw::Reader r(h, headerSize);
        std::uint64_t key = r.readU64(), hash = r.readU64();
        std::uint32_t length = r.readU32();
        if (length > maxCachedChunk || at + headerSize + length > fileSize) break;
        learn(key, Entry{hash, at + headerSize, length});
        at += headerSize + length;
    }
    append_ = at;
}

void ChunkCache::learn(std::uint64_t key, const Entry& entry) {
    auto [it, fresh] = index_.try_emplace(key, entry);
    if (!fresh) {
        live_ -= headerSize + it->second.length;
        it->second = entry;
    }
    live_ += headerSize + entry.length;
}

const ChunkCache::Entry* ChunkCache::find(std::uint64_t key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second;
}

bool ChunkCache::read(const Entry& entry, std::uint64_t expectedHash, kw::Bytes& plain) {
    if (fd_ < 0 || entry.length > maxCachedChunk) return false;
    data_.resize(entry.length);
    if (!readAt(fd_, data_.data(), data_.size(), entry.offset)) return false;
    if (!kw::lzDecompress(data_, plain, maxCachedChunk)) return false;
    return kw::contentHash(plain) == expectedHash;
}

// Whether the entry's record reads back as exactly these bytes; a damaged
// record under the right hash is written again.
bool ChunkCache::holds(const Entry& entry, kw::ByteView data) {
    if (entry.length != data.size()) return false;
    data_.resize(entry.length);
    return readAt(fd_, data_.data(), data_.size(), entry.offset) &&
           std::equal(data_.begin(), data_.end(), data.begin());
}

void ChunkCache::write(std::uint64_t key, std::uint64_t hash, kw::ByteView data) {
    if (fd_ < 0 || data.size() > maxCachedChunk) return;
    const Entry* last = find(key);
    if (last && last->hash == hash && holds(*last, data)) return;
    kw::Bytes header;
    header.reserve(headerSize);
    appendHeader(header, key, hash, data.size());
    iovec parts[2] = {{header.data(), header.size()},
                      {const_cast<std::uint8_t*>(data.data()), data.size()}};
    std::uint64_t total = headerSize + data.size();
    ssize_t n;
    do n = ::pwritev(fd_, parts, 2, static_cast<off_t>(append_));
    while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::uint64_t>(n) != total) return;
    learn(key, Entry{hash, append_ + headerSize, static_cast<std::uint32_t>(data.size())});
    append_ += total;
    compactIfWasteful();
}

// Dead bytes are the older records of keys and a damaged tail; the file is
// rewritten once they pass both the live bytes and the slack, so it stays
// within twice its live size and the slack.
void ChunkCache::compactIfWasteful() {
    std::uint64_t dead = append_ - sizeof magic - live_;
    if (compactFailed_ || dead <= std::max(live_, cacheSlack)) return;
    if (!compact()) compactFailed_ = true;
}

// Writes the newest record of each key, in file order, to a new file that
// replaces the old one whole (a crash leaves one or the other), then opens
// it. False when the rewrite failed; the old file then stays in use.
bool ChunkCache::compact() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order; // data offset, key
    order.reserve(index_.size());
    for (const auto& [key, entry] : index_) order.emplace_back(entry.offset, key);
    std::sort(order.begin(), order.end());
    kw::Bytes file(magic, magic + sizeof magic);
    file.reserve(sizeof magic + live_);
    for (const auto& [offset, key] : order) {
        const Entry& entry = index_.at(key);
        std::size_t start = file.size();
        appendHeader(file, key, entry.hash, entry.length);
        file.resize(start + headerSize + entry.length);
        if (!readAt(fd_, file.data() + start + headerSize, entry.length, offset))
            file.resize(start); // a record that does not read back is left out
    }
    // Past the rename the new file is in place, even when the folder's sync
    // failed: from then on only the new file may be written.
    using Step = kw::ReplaceResult::Step;
    Step step = kw::replaceFileSteps(path_, file, {0600, ".tmp"}).step;
    if (step != Step::Done && step != Step::SyncFolder) return false;
    file = kw::Bytes();
    ::close(fd_);
    fd_ = -1;
    index_.clear();
    append_ = live_ = 0;
    openFile(path_);
    return true;
}

} // namespace kr::net
