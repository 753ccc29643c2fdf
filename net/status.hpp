// The outcome of one non-blocking network step (a socket read or write, a
// connect poll, a frame taken from a buffer, a flush): typed, so that a
// swapped outcome cannot compile.
#pragma once

#include <cstdint>

namespace kr::net {

enum class Status : std::uint8_t {
    done,   // the step finished: connected, a frame taken, everything written
    notYet, // nothing wrong, but the step needs more time or more bytes
    failed, // the step failed or the peer closed; it will not finish
};

} // namespace kr::net
