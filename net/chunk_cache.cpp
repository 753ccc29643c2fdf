// Opening, indexing, reading and appending the chunk cache file with plain
// POSIX calls on one descriptor: headers are indexed at open, data is read
// only when a chunk is needed, and every append is one positioned write.
#include "net/chunk_cache.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kr::net {

namespace {

constexpr char magic[4] = {'K', 'W', 'C', 'C'};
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

int openFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    bool written = ::write(fd, magic, sizeof magic) == sizeof magic;
    ::close(fd);
    return written ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
}

} // namespace

ChunkCache::~ChunkCache() { close(); }

void ChunkCache::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    index_.clear();
    append_ = 0;
}

void ChunkCache::open(const std::string& path) {
    close();
    if (path.empty()) return;
    int fd = openFile(path);
    if (fd < 0) return;
    char head[4];
    struct stat st {};
    if (!readAt(fd, head, 4, 0) || std::memcmp(head, magic, 4) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    scan(static_cast<std::uint64_t>(st.st_size));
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
        index_[key] = Entry{hash, at + headerSize, length};
        at += headerSize + length;
    }
    append_ = at;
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

void ChunkCache::write(std::uint64_t key, std::uint64_t hash, kw::ByteView data) {
    if (fd_ < 0 || data.size() > maxCachedChunk) return;
    kw::Bytes header;
    header.reserve(headerSize);
    kw::appendLE(header, key, 8);
    kw::appendLE(header, hash, 8);
    kw::appendLE(header, data.size(), 4);
    iovec parts[2] = {{header.data(), header.size()},
                      {const_cast<std::uint8_t*>(data.data()), data.size()}};
    std::uint64_t total = headerSize + data.size();
    ssize_t n;
    do n = ::pwritev(fd_, parts, 2, static_cast<off_t>(append_));
    while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::uint64_t>(n) != total) return;
    index_[key] = Entry{hash, append_ + headerSize, static_cast<std::uint32_t>(data.size())};
    append_ += total;
}

} // namespace kr::net
