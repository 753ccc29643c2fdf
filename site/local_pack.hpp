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
    // Maps the file and lists every block whose stored bytes lie inside it;
    // a missing or damaged pack lists nothing.
    void open(const std::string& path);
    void close();
    // The installed block with the same content hash, stored size, size and
    // flags, or null.
    const kw::PackBlock* find(const kw::PackBlock& block) const;
    // The stored bytes of a block that find returned.
    kw::ByteView stored(const kw::PackBlock& installed) const;
    std::size_t blockCount() const { return blocks_.size(); }

  private:
    kw::MappedFile file_;
    std::unordered_map<std::uint64_t, kw::PackBlock> blocks_;
};

} // namespace kr::net
