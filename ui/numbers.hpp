// Numbers in interface texts: attribute and style values read without the
// locale, and the one checked conversion from a float to an integer that
// every count, index and size of the engine goes through (the script
// engine's, under the engine's own name).
#pragma once

#include "base/script/integer.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace kr::ui {

// The decimal number at the start of the text after leading blanks (sign,
// digits, fraction, exponent); false when there is none, or when it is not
// finite ("nan", "inf", "1e999" count as absent). Hex forms are not numbers.
bool leadingNumber(std::string_view text, double& out);

// What the start of a text holds: no number, a finite number, or a spelling
// of a non-finite one ("nan", "inf", "infinity", an overflowing exponent).
enum class NumberText : std::uint8_t { None, Finite, NotFinite };
NumberText readLeadingNumber(std::string_view text, double& out);

// The same, but only when the number runs to the end of the text.
bool wholeNumber(std::string_view text, double& out);

// The longest length, in interface units, a style or a size attribute sets:
// no screen comes near it, and a number past it is held there, so that sizes
// stay finite through scaling and layout (and rows drawn one by one few).
inline constexpr float kLongestLength = 100000;

// The largest magnitude an attribute's number keeps: past every count, time
// and size of an interface, and small enough that sums, differences and
// scaled sizes of such numbers stay finite as floats.
inline constexpr double kLargestNumber = 1e30;

// A number held to -kLargestNumber..kLargestNumber.
constexpr double heldNumber(double value) {
    return std::clamp(value, -kLargestNumber, kLargestNumber);
}

// A length held to -kLongestLength..kLongestLength.
constexpr float heldLength(float value) {
    return std::clamp(value, -kLongestLength, kLongestLength);
}

// `value` truncated toward zero and held in lo..hi; NaN gives `fallback`.
constexpr std::int64_t clampToInt(double value, std::int64_t lo, std::int64_t hi,
                                  std::int64_t fallback) {
    return kw::script::toInteger(value, lo, hi, fallback);
}

constexpr std::int32_t clampToInt32(double value, std::int32_t lo, std::int32_t hi,
                                    std::int32_t fallback) {
    return static_cast<std::int32_t>(clampToInt(value, lo, hi, fallback));
}

// Half away from zero, as every scaled length and rounded colour byte is.
double roundHalfAway(double value);

// Shortest text that reads back as the same double; whole numbers below 1e15
// in magnitude without a fraction.
void formatNumber(double value, std::string& out);

} // namespace kr::ui
