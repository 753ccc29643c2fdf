// The robot input functions: events appended to the hands' queue in the
// order a real mouse and keyboard would send them.
#include "gameapi/robot_functions.hpp"

#include "scene/map_scene.hpp"
#include "text/utf8.hpp"
#include "ui/view.hpp"

#include <array>
#include <utility>

namespace kr::script {

namespace {

using kr::input::Button;
using kr::input::EventType;
using kr::input::InputEvent;
namespace key = kr::input::key;

// Names match exactly and in lower case. The array's size is written out, so a new key needs the
// count raised too.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 14> kKeys{{
    {"enter", key::kReturn},
    {"tab", key::kTab},
    {"escape", key::kEscape},
    {"backspace", key::kBackspace},
    {"delete", key::kDelete},
    {"left", key::kLeft},
    {"right", key::kRight},
    {"up", key::kUp},
    {"down", key::kDown},
    {"home", key::kHome},
    {"end", key::kEnd},
    {"pageup", key::kPageUp},
    {"pagedown", key::kPageDown},
    {"space", key::kSpace},
}};

// The "+" belongs to the word, so a bare "shift" is not taken for a modifier, and removing the
// word leaves the text at the next word or the key name.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 3> kModifierWords{{
    {"shift+", kr::input::kShift},
    {"ctrl+", kr::input::kCtrl},
    {"alt+", kr::input::kAlt},
}};

// The fallback stands in for a missing argument; the wheel and the element number use 1, the
// coordinates 0.
std::int32_t whole(const Call& c, int i, double fallback = 0) {
    return kw::script::toInt32(c.number(i, fallback), 0);
}

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Reads two neighbouring arguments: first = 3 takes x from argument 3 and y from argument 4.
Point pointAt(const Call& c, int first) { return {whole(c, first), whole(c, first + 1)}; }

void queuePointer(RobotHands& hands, EventType type, Point p, Button button = Button::Left,
                  std::uint8_t modifiers = 0) {
    InputEvent e;
    e.type = type;
    e.x = p.x;
    e.y = p.y;
    // A move carries code 0 whatever button was passed, so callers may name any button just to
    // reach the modifiers parameter.
    e.code = type == EventType::PointerMove ? 0 : static_cast<std::int32_t>(button);
    e.modifiers = modifiers;
    hands.queue.push_back(e);
}

// The move comes first, so the pointer is already at the spot when the button goes down. All three
// events carry the same modifiers.
void queueClick(RobotHands& hands, Point p, Button button, std::uint8_t modifiers) {
    queuePointer(hands, EventType::PointerMove, p, Button::Left, modifiers);
    queuePointer(hands, EventType::ButtonDown, p, button, modifiers);
    queuePointer(hands, EventType::ButtonUp, p, button, modifiers);
}

// The modifiers of a click's third argument: its words, each followed by "+".
std::uint8_t clickModifiers(const Call& c) {
    // The added "+" completes the last word: "ctrl+shift" becomes "ctrl+shift+" and gives both
    // bits. Parsing stops at the first unknown word, without an error.
    std::string words = c.text(3) + "+";
    // parseModifiers shortens a view and not the string, so words has to stay alive beside it.
    std::string_view rest = words;
    return parseModifiers(rest);
}

void queueKey(RobotHands& hands, EventType type, std::int32_t code, std::uint8_t modifiers) {
    InputEvent e;
    e.type = type;
    e.code = code;
    e.modifiers = modifiers;
    hands.queue.push_back(e);
}

// The key of argument 1 after its modifier words; fails the call when the
// name is none of the known ones.
bool namedKey(Call& c, std::int32_t& code, std::uint8_t& modifiers) {
    // name points into this string, which must therefore live until the message below is built.
    std::string text = c.text(1);
    std::string_view name = text;
    modifiers = parseModifiers(name);
    std::optional<std::int32_t> found = keyCode(name);
    if (!found) {
        // The message shows what is left after the modifiers: "ctrl+foo" reports 'foo'. Callers
        // return on false, so a failed call queues nothing.
        c.fail("kr.robot.key: no key called '" + std::string(name) + "'");
        return false;
    }
    code = *found;
    return true;
}

// Finds a shown element by module name (argument 1), element name (argument 2) and its number
// among the matches (argument 3). Null without a view or for an unknown module; the callers turn
// that into nil.
kr::ui::Element* robotElement(const RobotHands& hands, const Call& c) {
    if (!hands.view) return nullptr;
    std::int32_t module = hands.host.moduleId(c.text(1));
    if (module == 0) return nullptr;
    // Matches are counted from 1; a missing, zero or negative number means the first.
    std::int32_t n = std::max<std::int32_t>(1, whole(c, 3, 1));
    return hands.view->findShown(c.text(2), module, n);
}

std::string_view shownAttribute(const kr::ui::Element& e) {
    if (e.is("window")) return "title";
    if (e.is("input")) return "value";
    return "text";
}

void offerPointerFunctions(RobotHands& hands) {
    RobotHands* h = &hands;
    h->host.offer("robot", "move",
                  [h](Call& c) { queuePointer(*h, EventType::PointerMove, pointAt(c, 1)); });
    // Queues no ButtonUp, so a script can put moves of its own between press and release.
    h->host.offer("robot", "press", [h](Call& c) {
        queuePointer(*h, EventType::PointerMove, pointAt(c, 1));
        queuePointer(*h, EventType::ButtonDown, pointAt(c, 1));
    });
    // Moves to the release point first, so the button goes up there even if the script sent no
    // move since the press.
    h->host.offer("robot", "release", [h](Call& c) {
        queuePointer(*h, EventType::PointerMove, pointAt(c, 1));
        queuePointer(*h, EventType::ButtonUp, pointAt(c, 1));
    });
    h->host.offer("robot", "drag", [h](Call& c) {
        Point from = pointAt(c, 1), to = pointAt(c, 3);
        // Summed in 64 bits, as two large coordinates could overflow 32. From 10 to 40 the middle
        // is 25.
        Point middle{static_cast<std::int32_t>((std::int64_t(from.x) + to.x) / 2),
                     static_cast<std::int32_t>((std::int64_t(from.y) + to.y) / 2)};
        queuePointer(*h, EventType::PointerMove, from);
        queuePointer(*h, EventType::ButtonDown, from);
        // Two moves are sent with the button down, one halfway and one at the end, so the drag is
        // seen in motion before the release.
        queuePointer(*h, EventType::PointerMove, middle);
        queuePointer(*h, EventType::PointerMove, to);
        queuePointer(*h, EventType::ButtonUp, to);
    });
    h->host.offer("robot", "rightClick", [h](Call& c) {
        queueClick(*h, pointAt(c, 1), Button::Right, clickModifiers(c));
    });
}

// The map scene's counters and view of the last frame, in the robot's key order.
kw::Plain mapState(const kr::MapScene& scene) {
    const kr::MapScene::Counters& n = scene.counters();
    const kr::MapScene::Position at = scene.position();
    // The roof is the entry one below the current floor's number: floor 1 reads entry 0. Floor 0
    // has no such entry and a floor of kFloors or more is out of range, so both give 1.0 without
    // touching the array.
    const double roof = at.floor >= 1 && at.floor < std::int32_t(kr::world::kFloors)
                            ? scene.floorAlpha()[at.floor - 1]
                            : 1.0;
    const std::pair<const char*, double> fields[] = {
        {"lights", n.lights},
        {"phase", n.phase},
        {"selfLit", n.selfLit},
        {"effectLights", n.effectLights},
        {"effects", n.effects},
        {"ownedEffects", n.ownedEffects},
        {"hiddenEffects", n.hiddenEffects},
        {"names", n.names},
        {"bars", n.bars},
        {"ambient", scene.view().ambient},
        {"lowestFloor", scene.lowestFloor()},
        {"highestFloor", scene.highestFloor()},
        {"firstFloor", scene.firstFloor()},
        {"roofAlpha", roof},
        {"steps", n.steps},
        {"refused", n.refused},
        {"held", n.held},
        {"corrections", n.corrections},
        {"progress", at.progress},
        {"shownX", at.shownX()},
        {"shownY", at.shownY()},
    };
    kw::Plain t = kw::Plain::makeTable();
    for (const auto& [key, value] : fields) t.set(key, kw::Plain::fromNumber(value));
    return t;
}

// These functions read the view and the scene directly and queue nothing. Each answers nil when
// there is nothing to read.
void offerReadBack(RobotHands& hands) {
    RobotHands* h = &hands;
    h->host.offer("robot", "rect", [h](Call& c) {
        kr::ui::Element* e = robotElement(*h, c);
        if (!e) return c.push(Value());
        kw::Plain box = kw::Plain::makeTable();
        box.set("x", kw::Plain::fromNumber(e->box.x));
        box.set("y", kw::Plain::fromNumber(e->box.y));
        box.set("w", kw::Plain::fromNumber(e->box.width));
        box.set("h", kw::Plain::fromNumber(e->box.height));
        c.push(h->host.engine().toValue(box));
    });
    h->host.offer("robot", "map", [h](Call& c) {
        c.push(h->scene ? h->host.engine().toValue(mapState(*h->scene)) : Value());
    });
    h->host.offer("robot", "text", [h](Call& c) {
        kr::ui::Element* e = robotElement(*h, c);
        c.push(e ? Value(e->attribute(shownAttribute(*e))) : Value());
    });
}

} // namespace

// Strips modifier words from the front of the caller's view and leaves it at the rest, which
// namedKey then looks up.
std::uint8_t parseModifiers(std::string_view& text) {
    std::uint8_t bits = 0;
    // Repeats until a pass strips nothing, so the words may come in any order. With "alt+shift+a"
    // the first pass removes only "alt+", since shift was tried before it; the second removes
    // "shift+", and the third finds nothing and leaves "a".
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const auto& [word, bit] : kModifierWords)
            if (text.starts_with(word)) {
                text.remove_prefix(word.size());
                bits |= bit;
                stripped = true;
            }
    }
    return bits;
}

// Tries the named keys, then f1 to f24, then a single letter or digit; anything else gives
// nullopt.
std::optional<std::int32_t> keyCode(std::string_view name) {
    for (const auto& [keyName, code] : kKeys)
        if (keyName == name) return code;
    // The first digit must be 1 to 9, so "f0" and "f01" are no keys. A lone "f" is too short for
    // this branch and is read as the letter below.
    if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && name[1] >= '1' &&
        name[1] <= '9') {
        int n = name[1] - '0';
        if (name.size() == 3) {
            if (name[2] < '0' || name[2] > '9') return std::nullopt;
            n = n * 10 + (name[2] - '0');
        }
        // Counts on the function keys having consecutive codes: "f12" gives n = 12 and so kF1 +
        // 11, while "f25" is refused.
        if (n <= 24) return key::kF1 - 1 + n;
        return std::nullopt;
    }
    if (name.size() == 1) {
        char ch = name[0];
        // Both cases give the same key code and no shift is added; a script that wants it writes
        // "shift+a".
        if (ch >= 'a' && ch <= 'z') return key::kLetterA + (ch - 'a');
        if (ch >= 'A' && ch <= 'Z') return key::kLetterA + (ch - 'A');
        if (ch >= '0' && ch <= '9') return key::kDigit0 + (ch - '0');
    }
    return std::nullopt;
}

void offerRobotHands(RobotHands& hands) {
    // The functions keep this pointer, so hands must stay in place for as long as scripts can call
    // them.
    RobotHands* h = &hands;
    h->host.offer("robot", "click",
                  [h](Call& c) { queueClick(*h, pointAt(c, 1), Button::Left, clickModifiers(c)); });
    offerReadBack(hands);
    offerPointerFunctions(hands);
    // Sets a state instead of queueing events: the values stay until they are written again, and a
    // call with 0, 0 lets go. Ctrl is on only if the third argument is exactly the text "ctrl".
    h->host.offer("robot", "arrows", [h](Call& c) {
        h->arrowX = whole(c, 1);
        h->arrowY = whole(c, 2);
        h->arrowCtrl = c.arg(3).kind == Value::Text && c.arg(3).str == "ctrl";
    });
    h->host.offer("robot", "middleClick",
                  [h](Call& c) { queueClick(*h, pointAt(c, 1), Button::Middle, 0); });
    // Both buttons go down before either comes up, so for a moment they are held together; two
    // clicks in a row would not give that.
    h->host.offer("robot", "bothClick", [h](Call& c) {
        Point p = pointAt(c, 1);
        queuePointer(*h, EventType::PointerMove, p);
        queuePointer(*h, EventType::ButtonDown, p, Button::Left);
        queuePointer(*h, EventType::ButtonDown, p, Button::Right);
        queuePointer(*h, EventType::ButtonUp, p, Button::Left);
        queuePointer(*h, EventType::ButtonUp, p, Button::Right);
    });
    // The event brings its own position, so no move is queued before it. Without a third argument
    // it turns by 1.
    h->host.offer("robot", "wheel", [h](Call& c) {
        InputEvent e;
        e.type = EventType::Wheel;
        e.x = whole(c, 1);
        e.y = whole(c, 2);
        e.code = whole(c, 3, 1);
        h->queue.push_back(e);
    });
    h->host.offer("robot", "key", [h](Call& c) {
        std::int32_t code = 0;
        std::uint8_t modifiers = 0;
        if (!namedKey(c, code, modifiers)) return;
        queueKey(*h, EventType::KeyDown, code, modifiers);
        queueKey(*h, EventType::KeyUp, code, modifiers);
    });
    // Sends one half of a key press: true as the second argument presses, false releases. The
    // modifiers belong to that one event, so the release has to name them again if it needs them.
    h->host.offer("robot", "hold", [h](Call& c) {
        std::int32_t code = 0;
        std::uint8_t modifiers = 0;
        if (!namedKey(c, code, modifiers)) return;
        queueKey(*h, c.boolean(2) ? EventType::KeyDown : EventType::KeyUp, code, modifiers);
    });
    h->host.offer("robot", "type", [h](Call& c) {
        std::string text = c.text(1);
        // The loop has no step of its own: nextCodePoint moves at past the bytes it read. A text
        // of one ASCII letter and one two-byte letter thus gives two events. They are Character
        // events only, with no key going down or up.
        for (std::size_t at = 0; at < text.size();) {
            InputEvent e;
            e.type = EventType::Character;
            e.character = kr::text::nextCodePoint(text, at);
            h->queue.push_back(e);
        }
    });
}

} // namespace kr::script
