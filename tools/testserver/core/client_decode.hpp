// The test server's decoder of client messages: each message of a frame's run
// becomes one line of text, its name and fields in wire order, which the
// server prints and tests compare.
#pragma once

#include "tools/testserver/core/wire.hpp"

#include <string>
#include <vector>

namespace kr::testserver {

// One message of a frame: its id and record bytes (after the id).
struct ClientRecord {
    std::uint64_t id = 0;
    Bytes record;
};

// Appends one line per message (and, when asked, its record); false with the
// text filled when a message is unknown, cut short or followed by bytes that
// do not form a message.
bool describeClientMessages(const std::uint8_t* data, std::size_t size,
                            std::vector<std::string>& lines, std::string& error,
                            std::vector<ClientRecord>* records = nullptr);

} // namespace kr::testserver
