// The test server's decoder of client messages: each message of a frame's run
// becomes one line of text, its name and fields in wire order, which the
// server prints and tests compare.
#pragma once

#include <string>
#include <vector>

#include "tools/testserver/core/wire.hpp"

namespace kr::testserver {

// Appends one line per message; false with the text filled when a message is
// unknown, cut short or followed by bytes that do not form a message.
bool describeClientMessages(const std::uint8_t* data, std::size_t size,
                            std::vector<std::string>& lines, std::string& error);

} // namespace kr::testserver
