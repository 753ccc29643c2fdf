// Constants of the KWL1 transport that the client and its servers share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kr::net {

inline constexpr std::uint16_t protocolVersion = 4;
inline constexpr std::uint64_t protocolConstant = 0x9D2C5A7E31B84F06ull;
inline constexpr std::size_t helloPayloadSize = 46; // "KWL1", version, constant, key
inline constexpr std::size_t replyPayloadSize = 32;
inline constexpr std::size_t replyLimit = 256;
inline constexpr std::size_t maxFrameLength = 1u << 20; // a sealed frame's L
inline constexpr std::size_t maxBodySize = 4u << 20;    // decompressed frame body
inline constexpr std::size_t tagSize = 16;
inline constexpr char sessionLabel[] = "KWL1 session keys"; // 17 bytes, no terminator used

} // namespace kr::net
