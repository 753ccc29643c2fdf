// The KRIM writer and the manifest parser of the picture builder.
#include "tools/picbuild/lib/picture_builder.hpp"

#include <charconv>
namespace kr::picbuild {

// Writes pictures as KRIM bytes and reads the manifest that lists them. encodeImage checks the
// picture and margins before it touches the output, then writes a fixed header and the pixels.
// parseManifest cuts the text into lines, words splits each one, and parseLine turns the words
// into an entry; the first bad line stops the parse with its number.
bool encodeImage(const Picture& p, const Margins& m, kw::Bytes& out, std::string& error) {
    if (p.width == 0 || p.height == 0 || p.width > 0xFFFF || p.height > 0xFFFF ||
        p.pixels.size() != std::uint64_t(p.width) * p.height * 4) {
        error = "the picture is empty, larger than 65535 pixels or short of pixels";
        return false;
    }
    // Opposite margins may meet but not overlap: left 6 and right 4 fit a width of 10.
    if (std::uint32_t(m.left) + m.right > p.width || std::uint32_t(m.top) + m.bottom > p.height) {
        error = "the margins do not fit the picture";
        return false;
    }
    out.clear();
    // The header is 20 bytes: 4 for the mark, 4 for the number 1 and six fields of 2. The checks
    // above make each field fit.
    out.reserve(20 + p.pixels.size());
    for (char c : std::string_view("KRIM")) out.push_back(static_cast<std::uint8_t>(c));
    kw::appendLE(out, 1, 4);
    for (std::uint32_t v : {p.width, p.height, std::uint32_t(m.left), std::uint32_t(m.top),
                            std::uint32_t(m.right), std::uint32_t(m.bottom)})
        kw::appendLE(out, v, 2);
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return true;
}

namespace {

// The words are views into the line, so the text must outlive them. A carriage return counts as a
// blank, which lets lines ending in CR LF parse.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        // Blanks at the end of a line leave j equal to i and add no word.
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

template <typename T>
bool number(std::string_view word, T& out) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    // The whole word must be used and fit T: "12x" fails, and so does 70000 for a 16-bit margin.
    return ec == std::errc() && end == word.data() + word.size();
}

bool parseLine(const std::vector<std::string_view>& w, ManifestEntry& e) {
    if (w.size() != 3 && w.size() != 7) return false;
    e.name = w[0];
    e.file = w[2];
    if (!number(w[1], e.percent) || e.percent <= 0) return false;
    if (w.size() == 3) return true;
    return number(w[3], e.margins.left) && number(w[4], e.margins.top) &&
           number(w[5], e.margins.right) && number(w[6], e.margins.bottom);
}

} // namespace

bool parseManifest(std::string_view text, std::vector<ManifestEntry>& out, std::string& error) {
    out.clear();
    int lineNumber = 0;
    for (std::size_t at = 0; at <= text.size();) {
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        const std::size_t feed = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, feed - at);
        at = feed + 1;
        ++lineNumber;
        const auto w = words(line);
        if (w.empty() || w[0][0] == '#') continue;
        ManifestEntry e;
        if (!parseLine(w, e)) {
            error = "manifest line " + std::to_string(lineNumber) +
                    " is not: name percent file.png [left top right bottom]";
            return false;
        }
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace kr::picbuild
