// The pack builder of every content builder: named entries in, a KRPK pack
// out, blocks of up to 1 MiB each stored as kw::PackBlock::encode makes them
// (LZ when shorter, sealed for sealed entries), identical blocks stored once;
// and the update-site forms of the same pack, its ".index" plan and its
// ".small" blocks.
#pragma once

#include "base/pack.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::packer {

struct EntryOptions {
    bool seal = false;    // seal every block (needs the builder's key)
    bool compress = true; // false stores plain bytes; such packs have no site form
};

class PackWriter {
  public:
    void setKey(const Key32& key) { key_ = key; }

    // Adds an entry cut into blocks; false (with a message) for a name given
    // before, an entry above kPackEntryMax, or sealing without a key.
    bool add(std::string_view name, std::uint8_t kind, ByteView data, EntryOptions options,
             std::string& error);

    Bytes pack() const; // the whole pack file
    // The plan (".index") and the small forms (".small"); false when a block
    // cannot be rebuilt from its small form (stored plain although the LZ
    // form is shorter).
    bool site(Bytes& plan, Bytes& small, std::string& error) const;
    // Writes path, and with site also path + ".index" and path + ".small";
    // each file goes to a temporary name first and is renamed over the old.
    bool write(const std::string& path, bool withSite, std::string& error) const;

    std::uint64_t digest() const;
    std::size_t entryCount() const { return entries_.size(); }
    std::size_t blockCount() const { return blocks_.size(); }

  private:
    struct Block {
        PackBlock record; // offset filled when the pack is laid out
        Bytes stored;
        bool rebuildable; // the stored form is what encode makes
    };
    std::uint32_t addBlock(ByteView plain, EntryOptions options);
    std::vector<PackBlock> records() const;
    Bytes index() const;
    Bytes header(std::uint64_t indexLength) const;
    bool plainOf(const Block& b, Bytes& plain) const;

    std::optional<Key32> key_;
    std::vector<Block> blocks_;
    std::vector<PackEntry> entries_;
    std::map<std::string, std::size_t, std::less<>> names_;
    std::multimap<std::uint64_t, std::uint32_t> byHash_; // content hash to block
};

} // namespace kw::packer
