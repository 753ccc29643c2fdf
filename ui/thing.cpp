// Reading a Thing from a slot's or sprite's attributes. Numbers are read as
// leading decimal digits; a run of digits past the field's range reads as 0
// (nothing drawn) rather than wrapping to some other object.
#include "ui/thing.hpp"

#include "ui/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kr::ui {

namespace {

// The leading digits of the attribute; 0 when there are none or the number
// exceeds `limit`.
std::uint64_t digitsOf(const Element& e, std::string_view name, std::uint64_t limit) {
    const std::string& text = e.attribute(name);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (error != std::errc() || value > limit) return 0;
    return value;
}

std::int32_t directionOf(const Element& e) {
    const std::string& dir = e.attribute("dir");
    if (dir.empty() || dir == "south") return 2;
    if (dir == "north") return 0;
    if (dir == "east") return 1;
    if (dir == "west") return 3;
    // Any other text is a number of which the two lowest bits count.
    double n = e.decimal("dir", 0);
    if (!std::isfinite(n)) return 0;
    n = std::clamp(n, -1e15, 1e15);
    return std::int32_t(std::int64_t(n) & 3);
}

} // namespace

Thing View::thingOf(const Element& e) const {
    Thing t;
    t.clock = now_;
    t.animate = e.has("animate");
    t.crop = e.flag("crop");
    t.times = std::max(e.number("times", 2), 1.0f);
    if (e.has("creature")) {
        t.kind = Thing::Kind::Creature;
        t.id = std::uint32_t(digitsOf(e, "creature", std::numeric_limits<std::uint32_t>::max()));
        t.colors = std::uint32_t(digitsOf(e, "colors", std::numeric_limits<std::uint32_t>::max()));
        t.addons = std::uint8_t(digitsOf(e, "addons", std::numeric_limits<std::uint8_t>::max()));
        t.worn = std::uint16_t(digitsOf(e, "worn", std::numeric_limits<std::uint16_t>::max()));
        t.direction = directionOf(e);
    } else {
        t.id = std::uint32_t(digitsOf(e, "item", std::numeric_limits<std::uint32_t>::max()));
    }
    const double count = e.decimal("count", 1);
    t.count = std::isfinite(count) && count >= 2 ? std::int32_t(std::min(count, 2147483647.0)) : 1;
    return t;
}

} // namespace kr::ui
