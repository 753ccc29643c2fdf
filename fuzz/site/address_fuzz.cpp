// Addresses, API paths and both outside checks on arbitrary text: whatever
// parses holds only the characters and ports its rules allow.
#include "site/address.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kr::net::Address a;
    if (kr::net::Address::parse(text, a)) {
        if (a.host.empty() || a.port == 0) std::abort();
        if (a.host.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
            std::abort();
        // A lone "/" would fail here, its first character being its last too, so a bare root has
        // to come out as an empty path.
        if (!a.path.empty() && (a.path.front() != '/' || a.path.back() == '/')) std::abort();
        if (a.path.find_first_of("?#") != std::string::npos) std::abort();
    }
    bool link = kr::net::isAllowedLink(text);
    bool picture = kr::net::isAllowedPictureLink(text);
    if ((link || picture) && (size > 300 || !text.starts_with("https://"))) std::abort();
    if (picture && text.find_first_of("@% #") != std::string_view::npos) std::abort();
    // This holds one way only: a text refused as an API path may contain anything.
    if (kr::net::isApiPath(text) && text.find("..") != std::string_view::npos) std::abort();
    return 0;
}
