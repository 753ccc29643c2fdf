// Background hashing of a staged file's pieces, read back from the file.
#include "site/piece_hasher.hpp"

#include "base/hash.hpp"
#include "base/threads.hpp"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace kr::net {

namespace {
// Hashes a growing file's whole pieces on up to four threads and folds their digests into one.
// reached() turns a length into queued slots in digests_; workers, and finish() on its own caller,
// claim slots through next_ inside drain() and hash them with the mutex released. finish() queues
// what is left, waits for claimed pieces, hashes the short tail itself and then hashes the joined
// digests. One condition variable announces new work, finished pieces and closing.
constexpr unsigned kThreads = 4;
}

PieceHasher::PieceHasher(int fd) : fd_(fd) {
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, kThreads);
    try {
        for (unsigned t = 0; t < n; ++t)
            threads_.push_back(kw::startThread(&PieceHasher::work, this));
    } catch (const std::system_error&) {
    }
}

PieceHasher::~PieceHasher() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void PieceHasher::reached(std::uint64_t length) {
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t whole = length / FileDigest::kPiece;
        if (whole <= digests_.size()) return;
        digests_.resize(whole);
    }
    wake_.notify_all();
}

bool PieceHasher::finish(std::uint64_t length, Digest& out) {
    reached(length);
    std::vector<std::uint8_t> buffer;
    std::unique_lock lock(mutex_);
    drain(lock, buffer);
    // Other threads may still be hashing pieces they claimed, and their slots are not filled yet.
    // After a failure next_ may stop short of the queue, but hashed_ still catches up with it.
    wake_.wait(lock, [&] { return hashed_ == next_; });
    if (failed_) return false;
    kw::Bytes all;
    all.reserve((digests_.size() + 1) * sizeof(Digest));
    for (const Digest& d : digests_) all.insert(all.end(), d.begin(), d.end());
    const std::uint64_t tail = length % FileDigest::kPiece;
    Digest last{};
    // With 4 MiB pieces, 10 MiB gives two queued digests and a 2 MiB tail read from offset 8 MiB;
    // an exact multiple adds no tail digest.
    if (tail != 0) {
        if (!hash(length - tail, tail, buffer, last)) return false;
        all.insert(all.end(), last.begin(), last.end());
    }
    kw::Bytes whole = kw::blake2b(all, 32);
    std::copy(whole.begin(), whole.end(), out.begin());
    return true;
}

void PieceHasher::work() {
    std::vector<std::uint8_t> buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
        // failed_ has to keep workers asleep: drain() returns at once after a failure, so without
        // that test this loop would spin.
        wake_.wait(lock, [&] { return closing_ || (!failed_ && next_ < digests_.size()); });
        if (closing_) return;
        drain(lock, buffer);
    }
}

void PieceHasher::drain(std::unique_lock<std::mutex>& lock, std::vector<std::uint8_t>& buffer) {
    while (!closing_ && !failed_ && next_ < digests_.size()) {
        const std::uint64_t k = next_++;
        lock.unlock();
        Digest d{};
        bool ok = false;
        try {
            ok = hash(k * FileDigest::kPiece, FileDigest::kPiece, buffer, d);
        } catch (const std::bad_alloc&) {
        }
        lock.lock();
        failed_ = failed_ || !ok;
        // Indexed afresh under the lock, since reached() may have reallocated digests_ during the
        // hashing.
        digests_[k] = d;
        ++hashed_;
        wake_.notify_all();
    }
}

bool PieceHasher::hash(std::uint64_t offset, std::uint64_t length,
                       std::vector<std::uint8_t>& buffer, Digest& out) const {
    buffer.resize(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < length) {
        ssize_t n =
            ::pread(fd_, buffer.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // shorter than written: the file changed under us
        got += static_cast<std::size_t>(n);
    }
    kw::Bytes d = kw::blake2b(kw::ByteView(buffer.data(), got), 32);
    std::copy(d.begin(), d.end(), out.begin());
    return true;
}

} // namespace kr::net
