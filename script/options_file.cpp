// The options file: a header line, then one "full.name = value" line for each
// stored value in byte order of the names, every line ending with a line
// feed. Values are true/false, numbers ("%lld" when whole and under 9e15,
// else "%.17g") and quoted texts with \t \n \" \\ escaped. Numbers are read
// and written without the process's locale. The file is replaced whole.
#include "script/options_file.hpp"

#include "base/replace_file.hpp"
#include "script/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::script {

namespace {

// Turns the settings store into text and back. load reads the file whole and gives it to readText,
// which cuts it into lines, checks each name and leaves the right-hand side to parseValue; save
// builds the text with fileText and formatValue and has the file replaced. Writer and reader share
// one rule for names, so a written line is accepted again. dirty_ decides whether save does
// anything, and load clears it together with the old values.
constexpr std::string_view kHeader = "# DODavadi options (written by the client)\n";
constexpr std::size_t kLongestName = 160;
// Just below 2^53, about 9.007e15: whole numbers under this limit are exact in a double and fit a
// long long, so the cast in appendNumber loses no digits.
constexpr double kWholeBelow = 9e15;

// Names the reader accepts: 1 to 160 bytes of letters, digits, ".", "_" and
// "-", holding a point but neither beginning nor ending with one.
bool isFileName(std::string_view n) {
    if (n.empty() || n.size() > kLongestName || n.front() == '.' || n.back() == '.') return false;
    bool point = false;
    for (char c : n) {
        bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
        if (c == '.')
            point = true;
        else if (!word)
            return false;
    }
    return point;
}

// A value that parseValue gives back: the store holds nothing else, but a
// line the reader would skip is never written (such a value lives for the run).
bool isWritable(const Value& v) {
    return v.kind == Value::Boolean || v.kind == Value::Text ||
           (v.kind == Value::Number && std::isfinite(v.number));
}

locale_t cLocale() {
    // Made at the first call and kept for the whole run. Under a process locale with a decimal
    // comma, plain strtod would stop at the point in "0.5".
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

bool parseNumber(std::string_view text, double& out) {
    std::string copy(text); // strtod needs a terminated text
    char* end = nullptr;
    double n = strtod_l(copy.c_str(), &end, cLocale());
    // The whole text must be the number: "1.5x" stops before the x and is refused, and "1e999"
    // overflows to infinity and is refused too. Empty text needs its own test, since there the end
    // pointer equals the end of the text.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(n)) return false;
    out = n;
    return true;
}

bool unquote(std::string_view text, std::string& out) {
    // The caller has made sure that the text has at least two bytes and a quote at both ends; with
    // fewer, the length here would wrap around.
    std::string_view inner = text.substr(1, text.size() - 2);
    out.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // A quote inside must be escaped, so "a"b" is no value.
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == inner.size()) return false; // it would escape the closing quote
        switch (inner[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Escaping the line feed keeps a value on one line, which readText relies on when it cuts the file
// at line feeds. The escapes are exactly those that unquote understands.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    out += '"';
}

void appendNumber(std::string& out, double n) {
    char buffer[40];
    std::to_chars_result r;
    // 3.0 is written as 3, while 0.1 becomes 0.10000000000000001: 17 significant digits are enough
    // to read the same double back. Neither form comes near the 40 bytes of the buffer.
    if (n == std::floor(n) && std::fabs(n) < kWholeBelow)
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(n));
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::general, 17);
    out.append(buffer, r.ptr);
}

// Appends to the given bytes, so the caller passes an empty string. After a failed read they may
// hold the part that came before the failure.
bool readWhole(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char chunk[16384];
    while (ok) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and a success; a negative count is a read error, as
        // interrupted reads have already been repeated above.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

} // namespace

bool isOptionName(std::string_view name) { return isFileName(name); }

std::string_view trimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string utf8ToWide(std::string_view text) { return std::string(text); }

// Tries the forms in turn: boolean, quoted text, number. Bare words such as abc fail as numbers,
// and on failure the value is left untouched.
bool Settings::parseValue(std::string_view text, Value& value) {
    if (text == "true" || text == "false") {
        value = Value::fromBool(text == "true");
        return true;
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string s;
        if (!unquote(text, s)) return false;
        value = Value(std::move(s));
        return true;
    }
    double n = 0;
    if (!parseNumber(text, n)) return false;
    value = Value(n);
    return true;
}

std::string Settings::formatValue(const Value& value) {
    std::string out;
    switch (value.kind) {
    case Value::Boolean:
        out = value.boolean ? "true" : "false";
        break;
    case Value::Number:
        appendNumber(out, value.number);
        break;
    case Value::Text:
        appendQuoted(out, value.str);
        break;
    default:
        break;
    }
    return out;
}

std::string Settings::fileText() const {
    std::string out(kHeader);
    for (const auto& [full, value] : values_) {
        if (!isFileName(full) || !isWritable(value)) continue;
        out.append(full).append(" = ").append(formatValue(value)).append(1, '\n');
    }
    return out;
}

void Settings::readText(std::string_view bytes, std::string& error) {
    values_.clear();
    std::size_t number = 0;
    // The bound is inclusive, and a missing line feed counts as one at the end. "a.b = 1" with a
    // line feed has 8 bytes: the first pass moves start to 8, the second sees an empty line and
    // moves it to 9, which ends the loop.
    for (std::size_t start = 0; start <= bytes.size();) {
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string_view line = trimBlanks(bytes.substr(start, end - start));
        start = end + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // The first equals sign divides the line. Names cannot contain one, so a quoted text may.
        std::size_t equals = line.find('=');
        Value value;
        if (equals != std::string_view::npos) {
            std::string_view name = trimBlanks(line.substr(0, equals));
            if (isFileName(name) && parseValue(trimBlanks(line.substr(equals + 1)), value)) {
                // When a name appears twice, the later line wins.
                values_.insert_or_assign(std::string(name), std::move(value));
                continue;
            }
        }
        // Bad lines are skipped and the rest is still read; only the first one is reported, and
        // load returns true all the same.
        if (error.empty())
            error =
                path_ + ", line " + std::to_string(number) + ": skipped, it is not name = value";
    }
}

bool Settings::load(const std::string& path, std::string& error) {
    path_ = path;
    values_.clear();
    dirty_ = false;
    // Without a path the settings live in memory only, and save likewise writes nothing.
    if (path.empty()) return true;
    std::string file = utf8ToWide(path);
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) return true; // a first run has no file
    std::string bytes;
    if (!std::filesystem::is_regular_file(status) || !readWhole(file, bytes))
        return (error = "cannot read " + path, false);

    readText(bytes, error);
    return true;
}

bool Settings::save(std::string& error) {
    if (!dirty_) return true;
    dirty_ = false; // a failure is reported once; the next change tries again
    if (path_.empty()) return true;
    std::string text = fileText();
    kw::ReplaceResult written =
        kw::replaceFileSteps(utf8ToWide(path_), kw::asBytes(text), {0644, ".new"});
    using Step = kw::ReplaceResult::Step;
    if (written.ok()) return true;
    error = "cannot write " + path_;
    // The system's reason is added for these two steps; a failure in another step names just the
    // path.
    if (written.step == Step::Rename || written.step == Step::SyncFolder)
        error += std::string(": ") + std::strerror(written.code);
    return false;
}

} // namespace kr::script
