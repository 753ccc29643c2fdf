// Classifying, merging and formatting floating texts. Kinds: 0 a number, 1 a
// number on the player's side (world link only), 2 a number in palette colour
// 194, 3 a number in palette colour 215, 4 anything else.
#include "world/floating_text.hpp"

#include "world/records.hpp"

namespace kr::world {

// classify must run before addFloatingText, because the value and kind it sets decide what happens
// there: plain text is appended as it is, while a number is merged into an earlier entry or
// formatted and appended. The averages belong to the caller and carry over from call to call.
void FloatingText::classify() {
    value = 0;
    // Twelve digits at most keep v below 10^12, so it cannot overflow.
    if (!text.empty() && text.size() <= 12) {
        std::uint64_t v = 0;
        bool digits = true;
        for (char c : text) {
            if (c < '0' || c > '9')
                digits = false;
            else
                v = v * 10 + std::uint64_t(c - '0');
        }
        if (digits) value = v;
    }
    // A value of 0 means "not a number" throughout, so the text "0" is also treated as plain text.
    if (value == 0) {
        kind = 4;
        duration = 1.3;
    } else if (paletteColor == 194) {
        kind = 2;
        duration = 1.2;
    } else if (paletteColor == kWhiteLight) {
        kind = 3;
        duration = 1.5;
    } else {
        kind = 0;
        duration = 1.15;
    }
}

std::string FloatingText::format() const {
    if (value == 0) return text;
    char digits[24];
    int n = 0;
    for (std::uint64_t v = value; v != 0; v /= 10) digits[n++] = char('0' + v % 10);
    std::string out;
    if (kind == 1) out += '-';
    if (kind == 2 || kind == 3) out += '+';
    // The digits were stored lowest first, so i counts the digits still to come: 1234567 becomes
    // 1.234.567.
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        if (i > 0 && i % 3 == 0) out += '.';
    }
    if (kind == 3) out += " XP";
    return out;
}

namespace {

void applyBigRule(FloatingText& t, double averages[2]) {
    double& a = averages[t.kind];
    double v = double(t.value);
    // The value is compared with the average before it is mixed in, and a first value is never
    // big. With an average of 100, 200 is big and moves the average to 115.
    t.big = a > 0 && t.value > 9 && v >= 1.8 * a;
    a = a > 0 ? a * 0.85 + v * 0.15 : v;
    if (t.kind == 1)
        t.duration = t.big ? 1.3 : 1.1;
    else
        t.duration = t.big ? 1.45 : 1.15;
}

bool mergeInto(std::vector<FloatingText>& list, const FloatingText& t) {
    for (FloatingText& q : list) {
        if (q.x != t.x || q.y != t.y || q.z != t.z || q.kind != t.kind ||
            q.paletteColor != t.paletteColor || q.value == 0)
            continue;
        // The window runs from the first start and merging does not extend it: a duration of 1.15
        // takes in numbers for 0.46.
        if (!(q.duration * 0.4 > t.start - q.start)) continue;
        q.value = q.value > ~t.value ? ~std::uint64_t(0) : q.value + t.value; // saturates
        q.big = q.big || t.big;
        q.mergedAt = t.start;
        q.text = q.format();
        return true;
    }
    return false;
}

} // namespace

void addFloatingText(std::vector<FloatingText>& list, FloatingText t, double averages[2]) {
    // Runs before merging, so the averages follow the single numbers and not the merged sums.
    if (t.value != 0 && t.kind <= 1) applyBigRule(t, averages);
    if (t.value != 0) {
        if (mergeInto(list, t)) return;
        t.text = t.format();
    }
    list.push_back(std::move(t));
}

} // namespace kr::world
