// The test server's decoder of client messages: each message of a frame's run
// becomes one line of text, its name and fields in wire order, which the
// server prints and tests compare.
#pragma once

#include "tools/testserver/core/wire.hpp"

#include <set>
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
// Ids in systemIds are game-system messages: their record runs to the end
// of the frame, as the client sends each one in a frame of its own.
bool describeClientMessages(const std::uint8_t* data, std::size_t size,
                            std::vector<std::string>& lines, std::string& error,
                            std::vector<ClientRecord>* records = nullptr,
                            const std::set<std::uint64_t>* systemIds = nullptr);

} // namespace kr::testserver
