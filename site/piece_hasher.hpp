// The file digest of a staged file made while it is written: a few threads
// hash its 4 MiB pieces from the file as soon as the writer has passed them,
// so the writer never waits on BLAKE2b and the digest is ready soon after
// the last byte.
#pragma once

#include "site/updater.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kr::net {

class PieceHasher {
  public:
    // fd is read with pread and must stay open while this lives. Threads the
    // system refuses are done without: finish then hashes on its caller.
    explicit PieceHasher(int fd);
    PieceHasher(const PieceHasher&) = delete;
    PieceHasher& operator=(const PieceHasher&) = delete;
    // Pieces not begun are dropped; the threads are joined.
    ~PieceHasher();

    // The file now holds at least length bytes: its whole pieces below that
    // may be hashed.
    void reached(std::uint64_t length);
    // The file digest of the file's first length bytes (all it holds); false
    // when a piece could not be read or memory ran out.
    bool finish(std::uint64_t length, Digest& out);

  private:
    void work();
    // Takes and hashes queued pieces until none is left; lock held on entry
    // and on return.
    void drain(std::unique_lock<std::mutex>& lock, std::vector<std::uint8_t>& buffer);
    bool hash(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& buffer,
              Digest& out) const;

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Digest> digests_; // one a whole piece queued
    std::uint64_t next_ = 0;      // the first piece no thread took yet
    std::uint64_t hashed_ = 0;    // pieces whose digest is in
    bool failed_ = false;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace kr::net
