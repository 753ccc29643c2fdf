// JSON reader and writer. Nesting is limited to 32 levels below the top value;
// duplicate member names keep the first position and the later value (an index
// by name is built once an object grows large, so huge objects stay linear).
#include "base/json.hpp"

#include "base/fnv.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace kw::json {
namespace {

constexpr int maxDepth = 32;
constexpr std::size_t indexFrom = 16; // members before a name index pays off

// Open-addressing index from member name to field position, for large objects.
class NameIndex {
  public:
    // The position of the field named `name`, or -1 after recording that a
    // field of that name is appended next.
    long findOrAdd(std::span<const Plain::Field> fields, std::string_view name) {
        if (slots_.size() < 2 * (fields.size() + 1)) rebuild(fields);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = fnv1a(name) & mask;; i = (i + 1) & mask) {
            std::uint32_t s = slots_[i];
            if (s == 0) {
                slots_[i] = static_cast<std::uint32_t>(fields.size() + 1);
                return -1;
            }
            if (fields[s - 1].name == name) return static_cast<long>(s - 1);
        }
    }

  private:
    void rebuild(std::span<const Plain::Field> fields) {
        std::size_t n = 64;
        while (n < 4 * (fields.size() + 1)) n *= 2;
        slots_.assign(n, 0);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            std::size_t i = fnv1a(fields[k].name) & (n - 1);
            while (slots_[i] != 0) i = (i + 1) & (n - 1);
            slots_[i] = static_cast<std::uint32_t>(k + 1);
        }
    }
    std::vector<std::uint32_t> slots_;
};

// The position of the quote that ends the text starting at `from` (one not
// preceded by an odd run of backslashes), or length.
std::size_t stringEnd(const char* data, std::size_t length, std::size_t from) {
    for (;;) {
        const void* q = from < length ? std::memchr(data + from, '"', length - from) : nullptr;
        if (!q) return length;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - data);
        std::size_t slashes = 0;
        while (at - slashes > from && data[at - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return at;
        from = at + 1;
    }
}

// A quick scan ahead of the parse: the number of elements or members of each
// container, in the order the containers open. It does not check the text
// (the parse does), so on faulty text its counts are only hints; the parse
// uses them to reserve each vector once and build values in place. An element
// is counted where its value starts, so no count exceeds what the text holds.
std::vector<std::uint32_t> countElements(const char* data, std::size_t length) {
    std::vector<std::uint32_t> counts;
    std::uint32_t open[maxDepth + 2]; // the counts' indices of the open containers
    int depth = 0;
    bool fresh = false; // the next value is a new element of the innermost container
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        case '[':
        case '{':
            if (fresh) ++counts[open[depth - 1]];
            if (depth == maxDepth + 2) return counts; // the parse refuses it anyway
            open[depth++] = static_cast<std::uint32_t>(counts.size());
            counts.push_back(0);
            fresh = true;
            continue;
        case ']':
        case '}':
            if (depth > 0) --depth;
            fresh = false;
            continue;
        case ',':
            fresh = depth > 0; // counted when a value follows
            continue;
        default:
            break;
        }
        if (fresh) ++counts[open[depth - 1]], fresh = false;
        if (c == '"') i = stringEnd(data, length, i + 1);
    }
    return counts;
}

struct Reader {
    const char* data;
    std::size_t length;
    std::size_t position = 0;
    std::string error;
    std::vector<std::uint32_t> counts; // from countElements
    std::size_t opened = 0;            // containers opened so far

    // The element count foreseen for the container opening now.
    std::size_t foreseen() { return opened < counts.size() ? counts[opened++] : 0; }

    bool fail(const char* what, std::size_t at) {
        if (error.empty()) {
            error = what;
            error += " at ";
            error += std::to_string(at);
        }
        return false;
    }
    bool atEnd() const { return position >= length; }
    char peek() const { return data[position]; }
    void skipSpace() {
        while (position < length) {
            char c = data[position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++position;
        }
    }

    bool value(Plain& out, int depth);
    bool array(Plain& out, int depth);
    bool object(Plain& out, int depth);
    bool word(Plain& out);
    bool number(Plain& out);
    bool string(PlainText& out);
    bool escape(PlainText& out);
    bool hex4(unsigned& unit);
};

bool Reader::value(Plain& out, int depth) {
    if (depth > maxDepth) return fail("too deep", position);
    skipSpace();
    if (atEnd()) return fail("expected a value", position);
    switch (peek()) {
    case '"':
        out.kind = Plain::Text;
        return string(out.text);
    case '[':
        return array(out, depth);
    case '{':
        return object(out, depth);
    case 't':
    case 'f':
    case 'n':
        return word(out);
    default:
        return number(out);
    }
}

bool Reader::array(Plain& out, int depth) {
    out.kind = Plain::Table;
    ++position;
    const std::size_t expected = foreseen();
    skipSpace();
    if (!atEnd() && peek() == ']') return ++position, true;
    out.items.reserve(expected);
    for (;;) {
        if (!value(out.items.emplace_back(), depth + 1)) return false;
        skipSpace();
        if (atEnd()) return fail("expected ',' or ']'", position);
        char c = data[position++];
        if (c == ']') break;
        if (c != ',') return fail("expected ',' or ']'", position - 1);
    }
    return true;
}

// Member names are mostly short, where a plain loop beats a call to memcmp.
bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The member of that name among the open object's members, or -1.
long findMember(std::span<const Plain::Field> members, std::string_view name, NameIndex& index) {
    if (members.size() >= indexFrom) return index.findOrAdd(members, name);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const PlainText& other = members[i].name;
        if (other.size() == name.size() && sameBytes(other.data(), name.data(), name.size()))
            return static_cast<long>(i);
    }
    return -1;
}

bool Reader::object(Plain& out, int depth) {
    out.kind = Plain::Table;
    ++position;
    const std::size_t expected = foreseen();
    skipSpace();
    if (!atEnd() && peek() == '}') return ++position, true;
    out.fields.reserve(expected);
    PlainList<Plain::Field>& fields = out.fields;
    NameIndex index;
    for (;;) {
        skipSpace();
        if (atEnd() || peek() != '"') return fail("expected text", position);
        Plain::Field& field = fields.emplace_back();
        if (!string(field.name)) return false;
        skipSpace();
        if (atEnd() || peek() != ':') return fail("expected ':'", position);
        ++position;
        if (!value(field.value, depth + 1)) return false;
        std::span<const Plain::Field> before(fields.data(), fields.size() - 1);
        long at = findMember(before, fields.back().name, index);
        if (at >= 0) {
            fields[static_cast<std::size_t>(at)].value = std::move(fields.back().value);
            fields.pop_back();
        }
        skipSpace();
        if (atEnd()) return fail("expected ',' or '}'", position);
        char c = data[position++];
        if (c == '}') break;
        if (c != ',') return fail("expected ',' or '}'", position - 1);
    }
    return true;
}

bool Reader::word(Plain& out) {
    static constexpr std::string_view words[] = {"true", "false", "null"};
    for (std::string_view w : words) {
        if (length - position >= w.size() &&
            std::memcmp(data + position, w.data(), w.size()) == 0) {
            position += w.size();
            out.kind = w[0] == 'n' ? Plain::Nil : Plain::Boolean;
            out.boolean = w[0] == 't';
            return true;
        }
    }
    return fail("unknown word", position);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `position` into `mantissa` while it has fewer than 19
// significant ones (leading zeros are not counted); returns the digits read
// and adds those that did not fit to `dropped`.
long long readDigits(const char* data, std::size_t length, std::size_t& position,
                     std::uint64_t& mantissa, int& significant, long long& dropped) {
    const std::size_t first = position;
    for (; position < length && isDigit(data[position]); ++position) {
        if (significant < 19) {
            mantissa = mantissa * 10 + unsigned(data[position] - '0');
            significant += mantissa != 0;
        } else {
            ++dropped;
        }
    }
    return static_cast<long long>(position - first);
}

// m * 10^e when both are exact doubles: one correctly rounded operation.
bool exactDecimal(std::uint64_t m, long long e, double& v) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m > (std::uint64_t(1) << 53) || e < -22 || e > 22) return false;
    v = e < 0 ? static_cast<double>(m) / powers[-e] : static_cast<double>(m) * powers[e];
    return true;
}

// The number's bytes follow the grammar of JSON. Up to 19 significant digits
// with a small power of ten convert exactly in one step; the rest go through
// the general conversion.
bool Reader::number(Plain& out) {
    bool negative = position < length && peek() == '-';
    if (negative) ++position;
    std::size_t first = position;
    if (atEnd() || !isDigit(peek())) return fail("bad number", position);
    std::uint64_t mantissa = 0;
    int significant = 0;
    long long dropped = 0;
    if (peek() == '0')
        ++position;
    else
        readDigits(data, length, position, mantissa, significant, dropped);
    long long scale = dropped; // the value is about mantissa * 10^scale
    if (position < length && peek() == '.') {
        ++position;
        const long long droppedBefore = dropped;
        const long long digits = readDigits(data, length, position, mantissa, significant, dropped);
        if (digits == 0) return fail("bad number", position);
        scale -= digits - (dropped - droppedBefore);
    }
    long long exponent = 0;
    if (position < length && (peek() == 'e' || peek() == 'E')) {
        ++position;
        bool expNegative = position < length && peek() == '-';
        if (position < length && (peek() == '+' || peek() == '-')) ++position;
        if (atEnd() || !isDigit(peek())) return fail("bad number", position);
        for (; position < length && isDigit(peek()); ++position)
            if (exponent < 100000000) exponent = exponent * 10 + (peek() - '0');
        if (expNegative) exponent = -exponent;
    }
    scale += exponent;
    out.kind = Plain::Number;
    double v = 0;
    if ((dropped != 0 || !exactDecimal(mantissa, scale, v)) &&
        std::from_chars(data + first, data + position, v).ec == std::errc::result_out_of_range) {
        // Too large becomes an infinity, too small a zero, as strtod gives; the
        // mantissa is below 10^19, so only a positive scale can overflow.
        v = scale > 0 ? HUGE_VAL : 0.0;
    }
    out.number = negative ? -v : v;
    return true;
}

void appendUtf8(PlainText& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool Reader::hex4(unsigned& unit) {
    if (length - position < 4) return fail("short \\u", position);
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        char c = data[position++];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = unsigned(c - 'A' + 10);
        else
            return fail("bad \\u", position);
        unit = unit << 4 | d;
    }
    return true;
}

// After the backslash; the escape's bytes are appended to out.
bool Reader::escape(PlainText& out) {
    if (atEnd()) return fail("text without its end", position);
    char c = data[position++];
    switch (c) {
    case '"':
    case '/':
    case '\\':
        out += c;
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'u':
        break;
    default:
        return fail("bad escape", position);
    }
    unsigned unit;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone surrogate", position);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (length - position < 2 || data[position] != '\\' || data[position + 1] != 'u')
            return fail("lone surrogate", position);
        position += 2;
        unsigned low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate", position);
        unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
    }
    appendUtf8(out, unit);
    return true;
}

// The offset of the first byte from `from` that is a quote, a backslash or a
// control character, or length. Eight bytes at a time: in each lane mask the
// lowest flagged byte is exact (borrows only flag bytes above a true hit).
std::size_t plainRunEnd(const char* data, std::size_t length, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    for (; from + 8 <= length; from += 8) {
        std::uint64_t x;
        std::memcpy(&x, data + from, 8);
        const std::uint64_t quote = x ^ (ones * '"'), slash = x ^ (ones * '\\');
        const std::uint64_t hits =
            ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((x - ones * 0x20) & ~x);
        if (const std::uint64_t first = hits & highs) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(first)
                                                                       : std::countl_zero(first);
            return from + static_cast<std::size_t>(bit / 8);
        }
    }
    for (; from < length; ++from) {
        const unsigned char c = static_cast<unsigned char>(data[from]);
        if (c == '"' || c == '\\' || c < 0x20) break;
    }
    return from;
}

bool Reader::string(PlainText& out) {
    std::size_t run = plainRunEnd(data, length, ++position);
    if (run < length && data[run] == '"') { // no escapes: one copy
        out.assign(data + position, run - position);
        position = run + 1;
        return true;
    }
    // No reserve from the escaped length: the decoded text is shorter and
    // may still fit inside the value.
    for (;;) {
        out.append(data + position, run - position);
        position = run;
        if (atEnd()) return fail("text without its end", position);
        unsigned char c = static_cast<unsigned char>(data[position++]);
        if (c == '"') return true;
        if (c < 0x20) return fail("control character in text", position);
        if (!escape(out)) return false;
        run = plainRunEnd(data, length, position);
    }
}

void appendNumber(std::string& out, double v) {
    char buf[40];
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        if (v == 0 && std::signbit(v)) {
            out += "-0";
            return;
        }
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        out.append(buf, r.ptr);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

} // namespace

bool parse(std::string_view text, Plain& out, std::string& error) {
    Reader r{text.data(), text.size(), 0, {}, countElements(text.data(), text.size())};
    Plain v;
    if (!r.value(v, 0)) {
        error = r.error;
        return false;
    }
    r.skipSpace();
    if (!r.atEnd()) {
        error = "something after the value at " + std::to_string(r.position);
        return false;
    }
    out = std::move(v);
    return true;
}

void appendText(std::string& out, std::string_view bytes) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n) {
            unsigned char c = static_cast<unsigned char>(bytes[run]);
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(bytes.data() + i, run - i);
        if (run == n) break;
        unsigned char c = static_cast<unsigned char>(bytes[run]);
        i = run + 1;
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += "\\u00";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 15];
        }
    }
    out += '"';
}

void append(std::string& out, const Plain& value) {
    switch (value.kind) {
    case Plain::Boolean:
        out += value.boolean ? "true" : "false";
        return;
    case Plain::Number:
        appendNumber(out, value.number);
        return;
    case Plain::Text:
        appendText(out, value.text);
        return;
    case Plain::Table:
        break;
    default:
        out += "null";
        return;
    }
    if (!value.fields.empty() || value.items.empty()) {
        out += '{';
        for (std::size_t i = 0; i < value.fields.size(); ++i) {
            if (i) out += ',';
            appendText(out, value.fields[i].name);
            out += ':';
            append(out, value.fields[i].value);
        }
        out += '}';
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ',';
        append(out, value.items[i]);
    }
    out += ']';
}

std::string write(const Plain& value) {
    std::string out;
    append(out, value);
    return out;
}

} // namespace kw::json
