// Pack test fixtures: raw headers, block records and entry records written
// field by field (so damaged packs can be made), a scratch folder, and the
// tests' own pack key.
#pragma once

#include "base/bytes.hpp"
#include "base/pack.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace kwtest {

// Narrowing keeps the sum modulo 256: seed 9 starts at 279 - 256 = 23, then 30, 37 and so on.
// Because 31 is odd, different seeds always give different keys.
inline kw::Key32 testKey(std::uint8_t seed) {
    kw::Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return key;
}

// Written without padding as 8 + 4 + 4 + 8 + 1 = 25 bytes.
struct RawBlock {
    std::uint64_t offset = 0;
    std::uint32_t storedSize = 0, size = 0;
    std::uint64_t hash = 0;
    std::uint8_t flags = 0;
};

struct RawEntry {
    std::string name;
    std::uint8_t kind = 0;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> blocks;
};

// Writes all block records first and then the entries, with each value exactly as given. Nothing
// is checked, so a test can record wrong sizes, hashes or block numbers.
inline kw::Bytes rawIndex(const std::vector<RawBlock>& blocks,
                          const std::vector<RawEntry>& entries) {
    kw::Bytes out;
    for (const RawBlock& b : blocks) {
        kw::appendLE(out, b.offset, 8);
        kw::appendLE(out, b.storedSize, 4);
        kw::appendLE(out, b.size, 4);
        kw::appendLE(out, b.hash, 8);
        kw::appendByte(out, b.flags);
    }
    for (const RawEntry& e : entries) {
        kw::appendText(out, e.name);
        kw::appendByte(out, e.kind);
        kw::appendLE(out, e.size, 8);
        kw::appendVarint(out, e.blocks.size());
        for (std::uint64_t n : e.blocks) kw::appendVarint(out, n);
    }
    return out;
}

// The fields add up to 4 + 4 * 4 + 2 * 8 = 32 bytes, the number rawPack uses as the start of the
// first block.
inline kw::Bytes rawHeader(std::uint32_t files, std::uint32_t blocks, std::uint64_t indexOffset,
                           std::uint64_t indexLength, std::uint32_t version = 1) {
    kw::Bytes out = {'K', 'R', 'P', 'K'};
    kw::appendLE(out, version, 4);
    kw::appendLE(out, files, 4);
    kw::appendLE(out, blocks, 4);
    kw::appendLE(out, indexOffset, 8);
    kw::appendLE(out, indexLength, 8);
    return out;
}

// A pack laid out as writers lay it out: header, the stored bytes of the
// blocks (offsets filled in), then the index.
inline kw::Bytes rawPack(std::vector<RawBlock> blocks, const std::vector<kw::Bytes>& stored,
                         const std::vector<RawEntry>& entries) {
    kw::Bytes body;
    // There must be at least one stored item per block. Offsets and stored sizes are overwritten,
    // while size, hash and flags stay as the caller set them. Stored items of 10 and 5 bytes land
    // at 32 and 42, with the index at 47.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].offset = 32 + body.size();
        blocks[i].storedSize = static_cast<std::uint32_t>(stored[i].size());
        body.insert(body.end(), stored[i].begin(), stored[i].end());
    }
    // Built after the loop, since the records need the offsets filled in there.
    kw::Bytes index = rawIndex(blocks, entries);
    kw::Bytes out =
        rawHeader(static_cast<std::uint32_t>(entries.size()),
                  static_cast<std::uint32_t>(blocks.size()), 32 + body.size(), index.size());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// A folder of its own per test, removed afterwards.
class ScratchFolder {
  public:
    // Must be created while a test is running, because current_test_info returns null otherwise.
    // The process id keeps parallel runs apart, but two objects in one test share a folder, and
    // the first one destroyed removes it.
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("kw-packs-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name, kw::ByteView bytes) const {
        std::string p = (path_ / name).string();
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Only joins the path and creates nothing.
    std::string path(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

} // namespace kwtest
