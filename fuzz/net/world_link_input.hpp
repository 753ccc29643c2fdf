// The inputs of the world link target and the fixture it starts from: the
// game-system definitions the link holds, the entry the test server's
// encoders write (ending in the first own state), and the step writer of its
// seed maker. An input is a run of steps, each one frame:
//   flags  byte: bit 0, the bytes are the LZ form of the messages (as a
//          frame body may be, up to the body limit); bits 1-7, the frame
//          clock advances by that many 50 ms steps first
//   length LEB128, at most the bytes left
//   bytes  the frame's messages (message id and record, one after another)
#pragma once

#include "base/bytes.hpp"
#include "base/lz.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <cstdint>

namespace kwfuzz {

inline constexpr char worldLinkSystems[] = R"(
enum Rank u8 { low high }
record Score {
    id u32
    name str
    rank Rank
    marks u8 list
}
message 0x9000 Scores server {
    page u16
    scores Score list
    note str optional
}
message 0x9001 Blob either {
    data bytes
    parts varint list
}
message 0x9002 Ask client {
    n u32
}
)";

inline constexpr double stepSeconds = 0.05;
// The link's bounds in the target: a few of the seeds' dense chunks, a few
// thousand tile changes.
inline constexpr std::uint64_t chunkMemory = 512 << 10;
inline constexpr std::uint64_t tileChangeMemory = 256 << 10;
// The cache file's cap in the target: a dozen chunks that do not pack, and
// (at a record for 2 KiB) 16 records.
inline constexpr std::uint64_t chunkCacheCap = 32 << 10;
inline constexpr std::uint32_t ownId = 7;
inline const kr::testserver::Pos ownPos{100, 200, 7};

// What the test server sends on entry, the own state last.
inline kw::Bytes worldEntry(std::uint64_t systemsId) {
    namespace rec = kr::testserver::rec;
    kr::testserver::Out o;
    rec::welcome(o, {1, 2, 3, 4}, 5000, 50, 0);
    rec::dataManifest(o, 0xD47A, "demo data", systemsId);
    rec::resume(o, kw::Bytes(32, 0xAB), 120);
    rec::selfState(o, ownId, ownPos, 0);
    return o.bytes;
}

// Appends one step: the messages, packed when asked, after `wait` steps.
inline void addStep(kw::Bytes& input, kw::ByteView messages, bool packed, std::uint8_t wait = 1) {
    kw::Bytes body =
        packed ? kw::lzCompress(messages) : kw::Bytes(messages.begin(), messages.end());
    input.push_back(static_cast<std::uint8_t>((wait << 1) | (packed ? 1 : 0)));
    kw::appendVarint(input, body.size());
    input.insert(input.end(), body.begin(), body.end());
}

} // namespace kwfuzz
