// The installed copy of a pack while the updater rebuilds its new release:
// its blocks by content hash, so that blocks the new pack shares with it are
// copied from the installed file instead of fetched.
#pragma once

#include "base/mapped_file.hpp"
#include "base/pack.hpp"

#include <string>
#include <unordered_map>

namespace kr::net {

class LocalPack {
  public:
    LocalPack() = default;
    LocalPack(const LocalPack&) = delete;
    LocalPack& operator=(const LocalPack&) = delete;
    ~LocalPack() { close(); }

    // Maps the file and lists every block whose stored bytes lie inside it;
    // a missing or damaged pack lists nothing.
    void open(const std::string& path);
    void close();
    // The installed block with the same content hash, stored size, size and
    // flags, or null.
    const kw::PackBlock* find(const kw::PackBlock& block) const;
    // The stored bytes of a block that find returned.
    kw::ByteView stored(const kw::PackBlock& installed) const;
    // The file's bytes from offset on: blocks that find returned, back to back.
    kw::ByteView bytes(std::uint64_t offset, std::uint64_t length) const;
    std::size_t blockCount() const { return blocks_.size(); }
    // A read descriptor of the same file (for kernel copies), or -1.
    int descriptor() const { return fd_; }

  private:
    kw::MappedFile file_;
    int fd_ = -1;
    std::unordered_map<std::uint64_t, kw::PackBlock> blocks_;
};

} // namespace kr::net
