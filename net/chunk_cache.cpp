// Opening, indexing, reading, appending and rewriting the chunk cache file
// with plain POSIX calls: headers are indexed at open through a small
// buffer, data is read only when a chunk is needed, every append is one
// positioned write, and a rewrite copies record by record into a new file
// beside the old one, over as many steps as it takes, before renaming it over
// the old one.
#include "net/chunk_cache.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/replace_file.hpp"
#include "base/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kr::net {

namespace {

constexpr std::uint8_t magic[4] = {'K', 'W', 'C', 'C'};
constexpr std::uint64_t headerSize = 20;
// Headers are read at open this many bytes at a time.
constexpr std::size_t scanBlock = 64 << 10;
// A rewrite step copies at most this much, for at most this long; its output
// is written this many bytes at a time.
constexpr std::uint64_t stepBytes = 4 << 20;
constexpr auto stepTime = std::chrono::milliseconds(4);
constexpr std::size_t rewriteBlock = 1 << 20;

using Clock = std::chrono::steady_clock;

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

bool writeAt(int fd, kw::ByteView bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Makes path for the user alone, holding only the magic, without following
// a link; whatever stood there goes first when asked.
int makeFile(const std::string& path, bool replace) {
    if (replace) ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (writeAt(fd, magic, 0)) return fd;
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
}

// Opens path for reading and writing without following a link; a missing
// file is made.
int openOrMake(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    return makeFile(path, false);
}

void appendHeader(kw::Bytes& out, std::uint64_t key, std::uint64_t hash, std::uint64_t length) {
    kw::appendLE(out, key, 8);
    kw::appendLE(out, hash, 8);
    kw::appendLE(out, length, 4);
}

std::uint64_t recordBytes(const ChunkCache::Entry& e) { return headerSize + e.length; }

} // namespace

// A rewrite under way. The records kept are copied, least recently used
// first, so that the new file's order carries their use to the next open;
// then the records appended to the old file meanwhile are carried over in
// file order. Until every record is in the new file and it is in place, the
// index points into the old file.
struct ChunkCache::Rewrite {
    int fd = -1;
    std::string path;
    std::vector<Move> moves; // the planned records, then the carried ones
    std::size_t next = 0;
    std::uint64_t oldEnd = 0;  // the old file's end when the rewrite began
    std::uint64_t carry = 0;   // the next record of the old file to carry over
    std::uint64_t written = 4; // bytes of the new file on disk
    kw::Bytes out;             // bytes of the new file not yet written
    kw::Bytes in;              // bytes of the old file from inAt: records lie mostly in order
    std::uint64_t inAt = 0;
    std::uint64_t end() const { return written + out.size(); }
    // The sync of the new file and its rename over the old one, on a worker:
    // a sync may take longer than a tick may wait.
    enum class Settling : std::uint8_t { Running, InPlace, Failed };
    std::thread settling;
    std::atomic<Settling> settled{Settling::Running};
    bool renamed = false;
    void waitForSettling() {
        if (!settling.joinable()) return;
        settling.join();
        renamed = settled.load(std::memory_order_acquire) == Settling::InPlace;
    }
};

ChunkCache::ChunkCache() = default;
ChunkCache::~ChunkCache() { close(); }

void ChunkCache::close() {
    carryTheRest();
    dropRewrite();
    if (closing_.joinable()) closing_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    index_.clear();
    append_ = live_ = clock_ = 0;
}

void ChunkCache::open(const std::string& path, std::uint64_t cap) {
    close();
    path_ = path;
    cap_ = cap;
    recordLimit_ =
        static_cast<std::size_t>(std::min<std::uint64_t>(maxCacheRecords, cap / cacheCapPerRecord));
    rewriteFailed_ = false;
    if (!path.empty() && openFile(path)) rewriteIfDue();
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
// writes over it. Headers are read a block at a time, a block beginning at
// the first header not in the last one.
void ChunkCache::scan(std::uint64_t fileSize) {
    kw::Bytes block;
    std::uint64_t blockAt = 0, at = 4;
    while (at + headerSize <= fileSize) {
        if (at + headerSize > blockAt + block.size()) {
            block.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(scanBlock, fileSize - at)));
            blockAt = at;
            if (!readAt(fd_, block.data(), block.size(), at)) break;
        }
        kw::Reader r(block.data() + (at - blockAt), headerSize);
        std::uint64_t key = r.readU64(), hash = r.readU64();
        std::uint32_t length = r.readU32();
        if (length > maxCachedChunk || at + headerSize + length > fileSize) break;
        if (recordLimit_ == 0) break;
        makeRoomFor(key); // the last records of the file stay
        learn(key, Entry{hash, at + headerSize, length, ++clock_});
        at += headerSize + length;
    }
    append_ = at;
}

void ChunkCache::learn(std::uint64_t key, const Entry& entry) {
    auto [it, fresh] = index_.try_emplace(key, entry);
    if (!fresh) {
        live_ -= recordBytes(it->second);
        it->second = entry;
    }
    live_ += recordBytes(entry);
}

void ChunkCache::forget(std::unordered_map<std::uint64_t, Entry>::iterator it) {
    live_ -= recordBytes(it->second);
    index_.erase(it);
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
    if (kw::contentHash(plain) != expectedHash) return false;
    entry.used = ++clock_;
    return true;
}

// Whether the entry's record reads back as exactly these bytes; a damaged
// record under the right hash is written again.
bool ChunkCache::holds(const Entry& entry, kw::ByteView data) {
    if (entry.length != data.size()) return false;
    data_.resize(entry.length);
    return readAt(fd_, data_.data(), data_.size(), entry.offset) &&
           std::equal(data_.begin(), data_.end(), data.begin());
}

// A full index forgets its least recently used quarter for a new key; the
// records stay in the file as dead ones until a rewrite.
void ChunkCache::makeRoomFor(std::uint64_t key) {
    if (recordLimit_ > 0 && index_.size() >= recordLimit_ && !find(key))
        keepMostUsed(recordLimit_ - recordLimit_ / 4, cap_);
}

void ChunkCache::write(std::uint64_t key, std::uint64_t hash, kw::ByteView data) {
    if (fd_ < 0 || data.size() > maxCachedChunk) return;
    const Entry* last = find(key);
    if (last && last->hash == hash && holds(*last, data)) {
        last->used = ++clock_;
        return;
    }
    const std::uint64_t total = headerSize + data.size();
    if (append_ + total > cap_ || recordLimit_ == 0) return;
    makeRoomFor(key);
    kw::Bytes header;
    header.reserve(headerSize);
    appendHeader(header, key, hash, data.size());
    iovec parts[2] = {{header.data(), header.size()},
                      {const_cast<std::uint8_t*>(data.data()), data.size()}};
    ssize_t n;
    do n = ::pwritev(fd_, parts, 2, static_cast<off_t>(append_));
    while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::uint64_t>(n) != total) return;
    learn(key, Entry{hash, append_ + headerSize, data.size(), ++clock_});
    append_ += total;
    rewriteIfDue();
}

// A rewrite begins when the dead bytes (older records of keys, a damaged
// tail, records left out of the index) pass both the live bytes and the
// slack, so the file stays within twice its live size and the slack; or when
// the file passes three quarters of its cap or the index three quarters of
// its bound, the least recently used then going until half of each is left.
void ChunkCache::rewriteIfDue() {
    if (rewrite_ || rewriteFailed_ || fd_ < 0) return;
    const std::uint64_t dead = append_ - sizeof magic - live_;
    const bool wasteful = dead > std::max(live_, cacheSlack);
    const bool full = append_ > sizeof magic && (append_ > cap_ - cap_ / 4 ||
                                                 index_.size() > recordLimit_ - recordLimit_ / 4);
    if ((wasteful || full) && !beginRewrite()) rewriteFailed_ = true;
}

// Forgets all but the most recently used entries, at most `count` of them
// within `bytes`; returns the keys kept, least recently used first.
std::vector<ChunkCache::Move> ChunkCache::keepMostUsed(std::size_t count, std::uint64_t bytes) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> byUse; // use, key
    byUse.reserve(index_.size());
    for (const auto& [key, entry] : index_) byUse.emplace_back(std::uint64_t(entry.used), key);
    std::sort(byUse.begin(), byUse.end(), std::greater<>());
    std::vector<Move> kept;
    kept.reserve(std::min(count, byUse.size()));
    for (const auto& [use, key] : byUse) {
        auto it = index_.find(key);
        const std::uint64_t size = recordBytes(it->second);
        if (kept.size() < count && size <= bytes) {
            bytes -= size;
            kept.push_back({key, 0});
        } else {
            forget(it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Plans the records to keep, the most recently used within half the cap and
// half the bound, forgets the others, and makes the new file.
bool ChunkCache::beginRewrite() {
    auto r = std::make_unique<Rewrite>();
    r->moves =
        keepMostUsed(recordLimit_ / 2, cap_ / 2 - std::min<std::uint64_t>(cap_ / 2, sizeof magic));
    r->path = path_ + ".tmp";
    r->fd = makeFile(r->path, true);
    if (r->fd < 0) return false;
    r->oldEnd = r->carry = append_;
    rewrite_ = std::move(r);
    return true;
}

void ChunkCache::step() {
    if (!rewrite_ || !settledYet()) return;
    const Clock::time_point until = Clock::now() + stepTime;
    const std::uint64_t stop = rewrite_->end() + stepBytes;
    bool ok = true, done = false;
    while (ok && rewrite_->end() < stop && Clock::now() < until) {
        done = rewrite_->next == rewrite_->moves.size() && rewrite_->carry == append_;
        if (done) break;
        ok = copyNext();
    }
    if (!ok || !flushRewrite()) {
        dropRewrite();
        rewriteFailed_ = true;
    } else if (done && rewrite_->renamed) {
        switchToNewFile();
    } else if (done) {
        settleNewFile();
    }
}

// False while the worker syncs and renames; a failed rename ends the rewrite.
bool ChunkCache::settledYet() {
    Rewrite& r = *rewrite_;
    using Settling = Rewrite::Settling;
    if (r.settling.joinable() && r.settled.load(std::memory_order_acquire) == Settling::Running)
        return false;
    r.waitForSettling();
    if (r.settled.load() != Settling::Failed) return true; // in place, or its sync not begun
    dropRewrite();
    rewriteFailed_ = true;
    return false;
}

// The old file's bytes [at, at + size), read through the input block: a
// block begins at the first byte not in the last one. Null when they do not
// read back.
const std::uint8_t* ChunkCache::oldBytes(std::uint64_t at, std::size_t size) {
    Rewrite& r = *rewrite_;
    if (at < r.inAt || at + size > r.inAt + r.in.size()) {
        if (at + size > append_) return nullptr;
        r.in.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(rewriteBlock, size), append_ - at)));
        r.inAt = at;
        if (!readAt(fd_, r.in.data(), r.in.size(), at)) {
            r.in.clear();
            return nullptr;
        }
    }
    return r.in.data() + (at - r.inAt);
}

// Copies the next planned record, or else carries over the next record
// appended meanwhile; false when the new file could not be written.
bool ChunkCache::copyNext() {
    Rewrite& r = *rewrite_;
    if (r.next < r.moves.size()) {
        auto it = index_.find(r.moves[r.next++].key);
        // a key written again meanwhile is carried over with its new record
        if (it == index_.end() || it->second.offset >= r.oldEnd) return true;
        return copyRecord(it);
    }
    const std::uint8_t* h = oldBytes(r.carry, headerSize);
    if (!h) return false;
    kw::Reader head(h, headerSize);
    const std::uint64_t key = head.readU64(), at = r.carry;
    head.readU64();
    r.carry += headerSize + head.readU32();
    auto it = index_.find(key);
    if (it == index_.end() || it->second.offset != at + headerSize) return true; // written again
    r.moves.push_back({key, 0});
    r.next = r.moves.size();
    return copyRecord(it);
}

// Appends the entry's record to the new file's output, noting where it goes
// in the current move; an entry whose data does not read back is forgotten.
// False when the new file could not be written.
bool ChunkCache::copyRecord(std::unordered_map<std::uint64_t, Entry>::iterator it) {
    Rewrite& r = *rewrite_;
    const Entry& entry = it->second;
    if (r.out.size() + recordBytes(entry) > rewriteBlock && !flushRewrite()) return false;
    const std::uint8_t* data = oldBytes(entry.offset, entry.length);
    if (!data) {
        forget(it);
        return true;
    }
    r.moves[r.next - 1].to = r.end();
    appendHeader(r.out, it->first, entry.hash, entry.length);
    r.out.insert(r.out.end(), data, data + entry.length);
    return true;
}

// Writes the output so far to the new file.
bool ChunkCache::flushRewrite() {
    Rewrite& r = *rewrite_;
    if (r.out.empty()) return true;
    if (!writeAt(r.fd, r.out, r.written)) return false;
    r.written += r.out.size();
    r.out.clear();
    return true;
}

// Syncs the new file, renames it over the old one and syncs the folder, on a
// worker with its own copies; the main thread leaves the new file alone
// meanwhile and appends to the old one, whose new records are carried over
// after.
void ChunkCache::settleNewFile() {
    Rewrite& r = *rewrite_;
    r.settling = kw::startThread([fd = r.fd, from = r.path, to = path_, &settled = r.settled] {
        const bool ok = ::fdatasync(fd) == 0 && std::rename(from.c_str(), to.c_str()) == 0;
        if (ok) kw::syncFolderOf(to); // past the rename, only the new file may be written
        settled.store(ok ? Rewrite::Settling::InPlace : Rewrite::Settling::Failed,
                      std::memory_order_release);
    });
}

// With the new file in place and every record carried over, the index
// points into it.
void ChunkCache::switchToNewFile() {
    Rewrite& r = *rewrite_;
    for (const Move& m : r.moves) {
        auto it = index_.find(m.key);
        if (it != index_.end() && m.to != 0) it->second.offset = m.to + headerSize;
    }
    letGo(fd_);
    fd_ = r.fd;
    r.fd = -1;
    append_ = r.written;
    rewrite_.reset();
    rewriteIfDue();
}

// The last close of the old file frees its blocks, which for a large file
// takes longer than a tick may wait: a worker does it.
void ChunkCache::letGo(int oldFd) {
    if (closing_.joinable()) closing_.join();
    closing_ = kw::startThread([oldFd] { ::close(oldFd); });
}

// A new file put in place lacks only the records appended since its sync
// began: on closing they are carried over at once.
void ChunkCache::carryTheRest() {
    if (!rewrite_) return;
    Rewrite& r = *rewrite_;
    r.waitForSettling();
    if (!r.renamed) return;
    bool ok = true;
    while (ok && r.carry < append_) ok = copyNext();
    if (ok) flushRewrite();
}

// Past the rename the old file stays in use, unlinked, until the cache is
// closed: the new one lacks only what was appended since.
void ChunkCache::dropRewrite() {
    if (!rewrite_) return;
    Rewrite& r = *rewrite_;
    r.waitForSettling();
    if (r.fd >= 0) ::close(r.fd);
    if (!r.renamed) ::unlink(r.path.c_str());
    rewrite_.reset();
}

} // namespace kr::net
