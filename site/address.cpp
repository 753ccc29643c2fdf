// Address parsing, the API path rule, query encoding and the outside link and
// picture checks. All of them are pure and run on the main thread.
#include "site/address.hpp"

#include "base/json.hpp"

#include <array>
#include <charconv>

namespace kr::net {

namespace {

// Splits addresses into scheme, host, port and path, and decides which addresses and API paths are
// acceptable. Address::parse is the base: the link and picture checks go through parseOutside,
// which hands it the part before "?", and then test the whole text against a character list and
// the host against fixed names. percentEncode builds a query string from a table of plain values.
// The functions keep no state and report refusal by returning false.
bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool allOf(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Five digits at most keep the value within unsigned, and since all are digits, the result of
// from_chars needs no check. "443" passes; "0", "65536" and an empty text do not.
bool parsePort(std::string_view digits, std::uint16_t& port) {
    if (digits.empty() || digits.size() > 5 || !allOf(digits, "0123456789")) return false;
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value < 1 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kLinkChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:?=&@%";
// Narrower than the link list: "@" and "%" are left out, so a picture address cannot hold percent
// escapes.
constexpr std::string_view kPictureChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:?=&";

// Video, streaming, chat and social-network hosts that links may open.
constexpr std::array<std::string_view, 7> kLinkHosts = {
    "youtube.com", "youtu.be", "twitch.tv", "discord.gg", "discord.com", "x.com", "instagram.com"};
// The host of the pictures that interface modules may show.
constexpr std::string_view kPictureHost = "i.imgur.com";

// Steps 1 and 2 of both checks: length, scheme, and the part before "?"
// parsing as an address on port 443.
bool parseOutside(std::string_view address, Address& parsed) {
    if (address.size() < 8 || address.size() > 300 || !address.starts_with("https://"))
        return false;
    // The query is cut off because Address::parse refuses "?". An explicit ":443" passes, while
    // ":8443" does not.
    return Address::parse(address.substr(0, address.find('?')), parsed) && parsed.port == 443;
}

void encodeBytes(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        if (kAlnum.find(c) != std::string_view::npos || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            out += c;
        } else {
            // Without the unsigned cast, bytes from 0x80 up could be negative and index outside
            // kHex. The byte 0xC3 becomes "%C3".
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
}

} // namespace

bool Address::parse(std::string_view text, Address& out) {
    // Results are gathered in a local, so out is unchanged when parsing fails.
    Address a;
    if (text.starts_with("https://")) {
        // The scheme's default port is set first; a port in the text replaces it below.
        a.secure = true, a.port = 443, text.remove_prefix(8);
    } else if (text.starts_with("http://")) {
        a.secure = false, a.port = 80, text.remove_prefix(7);
    } else {
        return false;
    }
    std::size_t slash = text.find('/');
    // With no slash, the whole rest is the host part, and a "?" in it is then refused by the host
    // character check.
    std::string_view hostPart = text.substr(0, slash);
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.find_first_of("?#") != std::string_view::npos || hostPart.empty()) return false;
    // Only the last colon splits off a port. In "a:b:80" the host would be "a:b", whose colon is
    // refused below.
    std::size_t colon = hostPart.rfind(':');
    if (colon != std::string_view::npos) {
        if (!parsePort(hostPart.substr(colon + 1), a.port)) return false;
        hostPart = hostPart.substr(0, colon);
    }
    // Catches ":80", which is empty only once the port is gone.
    if (hostPart.empty()) return false;
    for (char c : hostPart)
        if (!isHostChar(c)) return false;
    a.host = hostPart;
    a.path = path;
    out = std::move(a);
    return true;
}

std::string Address::origin() const {
    return (secure ? "https://" : "http://") + host + ":" + std::to_string(port);
}

// Six characters means at least one after "/api/". "?" and "%" are not in the list, so neither
// queries nor escapes pass.
bool isApiPath(std::string_view path) {
    return path.size() >= 6 && path.size() <= 200 && path.starts_with("/api/") &&
           path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos &&
           allOf(path, "-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}

// Named fields only; a table with list items is refused. Text "x y" under a and true under b give
// "a=x%20y&b=1". On failure out is empty, and an empty table succeeds with empty text.
bool percentEncode(const kw::Plain& fields, std::string& out) {
    out.clear();
    if (fields.kind != kw::Plain::Table || !fields.items.empty()) return false;
    for (const kw::Plain::Field& f : fields.fields) {
        if (!out.empty()) out += '&';
        encodeBytes(f.name, out);
        out += '=';
        const kw::Plain& v = f.value;
        if (v.kind == kw::Plain::Text) {
            encodeBytes(v.text, out);
        } else if (v.kind == kw::Plain::Number) {
            std::string number;
            kw::json::append(number, v);
            // The number's text is encoded too, since a "+" in an exponent would otherwise stand
            // unescaped in the query.
            encodeBytes(number, out);
        } else if (v.kind == kw::Plain::Boolean) {
            out += v.boolean ? '1' : '0';
        } else {
            out.clear();
            return false;
        }
    }
    // The limit applies to the encoded length, where one escaped byte counts as three.
    if (out.size() <= 1000) return true;
    out.clear();
    return false;
}

bool isAllowedLink(std::string_view address) {
    Address parsed;
    if (!parseOutside(address, parsed) || !allOf(address, kLinkChars)) return false;
    std::string_view host = parsed.host;
    if (host.size() >= 4 && host.starts_with("www.")) host.remove_prefix(4);
    for (std::string_view allowed : kLinkHosts)
        if (host == allowed) return true;
    return false;
}

bool isAllowedPictureLink(std::string_view address) {
    Address parsed;
    return parseOutside(address, parsed) && allOf(address, kPictureChars) &&
           parsed.host == kPictureHost;
}

} // namespace kr::net
