// JSON text to kw::Plain and back: a strict one-pass reader that reports the
// first fault with its byte offset, and a compact writer.
#pragma once

#include "base/plain.hpp"

#include <string>
#include <string_view>

namespace kw::json {

// Parses one JSON value with optional white space around it. On failure `out`
// is untouched and `error` reads "<fault> at <offset>".
bool parse(std::string_view text, Plain& out, std::string& error);

// Compact JSON of the value (no white space).
std::string write(const Plain& value);
void append(std::string& out, const Plain& value);
// The bytes as a JSON string, quotes included.
void appendText(std::string& out, std::string_view bytes);

} // namespace kw::json
