// Web addresses of the site and the update site, and the checks on what the
// client may ask for: the address parser, the site API path rule, the query
// encoder of kr.site.get, and the outside link and picture address rules.
#pragma once

#include "base/plain.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::net {

struct Address {
    bool secure = false;
    std::string host;       // a-z, A-Z, 0-9, "." and "-" only, never empty
    std::uint16_t port = 0; // 443 or 80 unless the address names one
    std::string path;       // from the first "/" on, no trailing "/"; may be empty

    // "https://" or "http://" (case-sensitive), a host, an optional ":port"
    // and a path without "?" or "#". The address is written only on success.
    static bool parse(std::string_view text, Address& out);
    // The scheme, host and port as curl takes them, without the path.
    std::string origin() const;
};

// 6 to 200 bytes, "/api/" first, no ".." or "//", only "-./0-9A-Z_a-z".
bool isApiPath(std::string_view path);

// The named fields of a table as "name=value&..." with every byte outside
// A-Z a-z 0-9 - . _ ~ written %XX; false for list items, a value that is
// not a text, number or boolean, or a result over 1000 characters.
bool percentEncode(const kw::Plain& fields, std::string& out);

// Outside pages that kr.site.link may open, and picture addresses that
// kr.site.picture may fetch: https on port 443 to a fixed set of hosts.
bool isAllowedLink(std::string_view address);
bool isAllowedPictureLink(std::string_view address);

} // namespace kr::net
