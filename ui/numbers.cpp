// Locale-free number reading and formatting, and the clamping conversion.
#include "ui/numbers.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace kr::ui {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads a decimal number at `text`; `used` is the count of bytes it spans.
bool readDecimal(std::string_view text, double& out, std::size_t& used) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars would also take "inf", "nan" and (with a sign) nothing; a
    // number here starts with a digit or a point and a digit.
    bool digitFirst = i < text.size() && isDigit(text[i]);
    bool pointFirst = i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1]);
    if (!digitFirst && !pointFirst) return false;
    double v = 0;
    auto r =
        std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a usable number.
        std::string_view digits(text.data() + i,
                                static_cast<std::size_t>(r.ptr - (text.data() + i)));
        if (digits.find_first_of("123456789") == std::string_view::npos ||
            digits.find("e-") != std::string_view::npos ||
            digits.find("E-") != std::string_view::npos)
            v = 0;
        else
            return false;
    } else if (r.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    out = negative ? -v : v;
    used = static_cast<std::size_t>(r.ptr - text.data());
    return true;
}

} // namespace

bool leadingNumber(std::string_view text, double& out) {
    std::size_t used = 0;
    return readDecimal(text, out, used);
}

NumberText readLeadingNumber(std::string_view text, double& out) {
    std::size_t used = 0;
    if (readDecimal(text, out, used)) return NumberText::Finite;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    auto startsNoCase = [&](std::string_view word) {
        if (text.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if ((text[i + k] | 0x20) != word[k]) return false;
        return true;
    };
    if (startsNoCase("inf") || startsNoCase("nan")) return NumberText::NotFinite;
    // A run of digits that did not read is an overflowing number.
    bool digit = i < text.size() && (isDigit(text[i]) || text[i] == '.');
    return digit && i + 1 <= text.size() &&
                   (isDigit(text[i]) || (i + 1 < text.size() && isDigit(text[i + 1])))
               ? NumberText::NotFinite
               : NumberText::None;
}

bool wholeNumber(std::string_view text, double& out) {
    std::size_t used = 0;
    double v = 0;
    if (!readDecimal(text, v, used) || used != text.size()) return false;
    out = v;
    return true;
}

double roundHalfAway(double value) { return std::round(value); }

void formatNumber(double value, std::string& out) {
    char buf[64];
    std::to_chars_result r;
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
        r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    out.assign(buf, r.ptr);
}

} // namespace kr::ui
