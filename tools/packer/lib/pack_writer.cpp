// Pack builder: cuts entries into blocks, stores each block once, lays out
// header, blocks and index, and makes the update-site plan and small forms.
#include "tools/packer/lib/pack_writer.hpp"

#include "base/hash.hpp"
#include "base/lz.hpp"
#include "base/pack_block.hpp"
#include "base/replace_file.hpp"
#include "tools/packer/lib/range_encoder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kw::packer {

// Collects entries in memory and derives every output from them. add checks an entry and cuts it
// into pieces, and addBlock encodes each piece and either finds an identical block or appends a
// new one, so entries refer to blocks by number. records, index, header, pack and site only read
// this state and compute offsets afresh, which lets entries be added between calls. A block's
// number is its position in blocks_, so blocks must never be reordered or removed.
std::uint32_t PackWriter::addBlock(ByteView plain, EntryOptions options) {
    std::uint64_t hash = contentHash(plain);
    // Relies on add having checked that a key is set when sealing is asked for.
    const Key32* key = options.seal ? &*key_ : nullptr;
    Block b;
    std::uint8_t flags = 0;
    if (options.compress) {
        b.stored = PackBlock::encode(plain, hash, key, flags);
        b.rebuildable = true;
    } else {
        // Plain bytes, sealed as encode would seal them.
        b.stored =
            key ? aeadSeal(*key, counterNonce(hash), plain) : Bytes(plain.begin(), plain.end());
        flags = key ? kBlockSealed : 0;
        // Plain storage still matches what encode makes when LZ would not be shorter, so
        // incompressible data can be stored with compress off and keep its site form.
        b.rebuildable = lzCompress(plain).size() >= plain.size();
    }
    // The hash only finds candidates; flags and stored bytes decide. The same data sealed and
    // unsealed therefore stays two blocks.
    for (auto [it, end] = byHash_.equal_range(hash); it != end; ++it) {
        const Block& other = blocks_[it->second];
        if (other.record.flags == flags && other.stored == b.stored) return it->second;
    }
    b.record.storedSize = static_cast<std::uint32_t>(b.stored.size());
    b.record.size = static_cast<std::uint32_t>(plain.size());
    b.record.hash = hash;
    b.record.flags = flags;
    auto number = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(std::move(b));
    byHash_.emplace(hash, number);
    return number;
}

bool PackWriter::add(std::string_view name, std::uint8_t kind, ByteView data, EntryOptions options,
                     std::string& error) {
    std::string quoted = "entry \"" + std::string(name) + "\"";
    // All checks come before the first change, so a refused entry leaves the pack as it was.
    if (names_.find(name) != names_.end())
        return (error = quoted + " is in the pack already", false);
    if (data.size() > kPackEntryMax) return (error = quoted + " is larger than 1 GiB", false);
    if (options.seal && !key_)
        return (error = quoted + " is sealed but there is no pack key", false);
    // The header stores both counts in 4 bytes. The block estimate rounds up and ignores sharing:
    // 2.5 MiB in 1 MiB blocks counts as 2 + 1 = 3.
    if (entries_.size() >= UINT32_MAX ||
        blocks_.size() + data.size() / kPackBlockMax + 1 >= UINT32_MAX)
        return (error = "the pack has too many entries or blocks", false);
    PackEntry e;
    e.name = std::string(name);
    e.kind = kind;
    e.size = data.size();
    // The last piece may be shorter. Empty data makes no pass, giving an entry of size 0 without
    // blocks.
    for (std::size_t at = 0; at < data.size(); at += kPackBlockMax)
        e.blocks.push_back(addBlock(
            data.subspan(at, std::min<std::size_t>(kPackBlockMax, data.size() - at)), options));
    // Must precede the push_back: size() is still the new entry's index, and e.name has not been
    // moved away.
    names_.emplace(e.name, entries_.size());
    entries_.push_back(std::move(e));
    return true;
}

// Blocks follow the header back to back, in block order.
std::vector<PackBlock> PackWriter::records() const {
    std::vector<PackBlock> out;
    out.reserve(blocks_.size());
    // The length of the header that header() writes: 4 + 4 + 4 + 4 + 8 + 8 bytes. Stored sizes of
    // 100 and 50 give offsets 32 and 132.
    std::uint64_t offset = 32;
    for (const Block& b : blocks_) {
        out.push_back(b.record);
        out.back().offset = offset;
        offset += b.record.storedSize;
    }
    return out;
}

Bytes PackWriter::index() const {
    Bytes out;
    for (const PackBlock& b : records()) {
        appendLE(out, b.offset, 8);
        appendLE(out, b.storedSize, 4);
        appendLE(out, b.size, 4);
        appendLE(out, b.hash, 8);
        appendByte(out, b.flags);
    }
    for (const PackEntry& e : entries_) {
        appendText(out, e.name);
        appendByte(out, e.kind);
        appendLE(out, e.size, 8);
        appendVarint(out, e.blocks.size());
        for (std::uint32_t n : e.blocks) appendVarint(out, n);
    }
    return out;
}

Bytes PackWriter::header(std::uint64_t indexLength) const {
    // Ends up as the start of the index, just past the last block: 182 for stored sizes of 100 and
    // 50. It must agree with the offsets from records().
    std::uint64_t offset = 32;
    for (const Block& b : blocks_) offset += b.record.storedSize;
    Bytes out = {'K', 'R', 'P', 'K'};
    appendLE(out, 1, 4);
    appendLE(out, entries_.size(), 4);
    appendLE(out, blocks_.size(), 4);
    appendLE(out, offset, 8);
    appendLE(out, indexLength, 8);
    return out;
}

Bytes PackWriter::pack() const {
    // Built first although it is written last, because the header needs its length.
    Bytes idx = index();
    Bytes out = header(idx.size());
    for (const Block& b : blocks_) out.insert(out.end(), b.stored.begin(), b.stored.end());
    out.insert(out.end(), idx.begin(), idx.end());
    return out;
}

std::uint64_t PackWriter::digest() const { return packDigest(entries_, records()); }

// Undoes addBlock in reverse order, opening the seal before decompressing. It uses the current
// key, so the key must not change once a sealed block exists.
bool PackWriter::plainOf(const Block& b, Bytes& plain) const {
    ByteView stored = b.stored;
    Bytes opened;
    if (b.record.flags & kBlockSealed) {
        if (!aeadOpen(*key_, counterNonce(b.record.hash), stored, opened)) return false;
        stored = opened;
    }
    if (b.record.flags & kBlockCompressed) return lzDecompress(stored, plain, b.record.size);
    plain.assign(stored.begin(), stored.end());
    return true;
}

// The plan holds the header and index, each after its length, then the size of every small form in
// block order. small is the forms back to back, so a form's position is the sum of the sizes
// before it.
bool PackWriter::site(Bytes& plan, Bytes& small, std::string& error) const {
    Bytes idx = index(), head = header(idx.size());
    plan.clear();
    small.clear();
    appendVarint(plan, head.size());
    plan.insert(plan.end(), head.begin(), head.end());
    appendVarint(plan, idx.size());
    plan.insert(plan.end(), idx.begin(), idx.end());
    Bytes plain;
    for (std::size_t n = 0; n < blocks_.size(); ++n) {
        const Block& b = blocks_[n];
        std::string which = "block " + std::to_string(n);
        if (!b.rebuildable)
            return (error = which +
                            " is stored plain though it compresses, so updates cannot rebuild it",
                    false);
        if (!plainOf(b, plain)) return (error = which + " does not decode", false);
        Bytes form = rangeCompress(plain);
        if (b.record.flags & kBlockSealed)
            form = aeadSeal(*key_, smallFormNonce(b.record.hash), form);
        if (form.size() > kSmallFormMax)
            return (error = which + " has a small form above 2 MiB", false);
        appendVarint(plan, form.size());
        small.insert(small.end(), form.begin(), form.end());
    }
    return true;
}

bool PackWriter::write(const std::string& path, bool withSite, std::string& error) const {
    Bytes plan, small;
    // Made before any file is replaced, so a pack that has no site form leaves the old files
    // alone.
    if (withSite && !site(plan, small, error)) return false;
    if (!kw::replaceFile(path, pack(), error)) return false;
    // The files are replaced one after another, not as a set: if the plan cannot be written, the
    // new pack is already in place.
    return !withSite || (kw::replaceFile(path + ".index", plan, error) &&
                         kw::replaceFile(path + ".small", small, error));
}

} // namespace kw::packer
