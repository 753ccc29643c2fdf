// Reads lines of hexadecimal bytes and writes, for each, the code points the
// text decoder gives for them as hexadecimal numbers, for the Python oracle.
#include "base/bytes.hpp"
#include "text/utf8.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        kw::Bytes bytes;
        bytes = kw::hexDecode(line);
        const std::string_view text = kw::asText(bytes);
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s%x", out.empty() ? "" : " ",
                          unsigned(kr::text::nextCodePoint(text, i)));
            out += buf;
        }
        std::cout << out << '\n';
    }
    return 0;
}
