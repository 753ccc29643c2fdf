// Event sequences over the events target's screen, aimed at its elements:
// the maker opens the same screen, lays it out and takes the middle of each
// element, then writes clicks and right clicks on the slots and buttons, a
// drag from one slot to another, typing into the inputs, the combo, the
// slider's drag, the check, the tabs, wheels over the list and the scroll
// area, moves of the windows, and keys with modifiers. Each event is the
// target's five bytes; every input is a multiple of three bytes long, so the
// target runs it at scale 1.
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/ui/events_screen.hpp"
#include "input/input_event.hpp"
#include "ui/keys.hpp"

#include <string>

namespace {

using kr::input::EventType;

struct Point {
    int x, y;
};

class Events {
  public:
    explicit Events(kwfuzz::Seeds& seeds) : seeds_(seeds) {
        screen_.open();
        screen_.view.setScale(1.0f);
        screen_.view.layout(640, 480);
    }

    // The middle of element `id`, or of its left part for a slider.
    Point at(const char* id, float share = 0.5f) {
        const kr::ui::Element* e = screen_.view.find(id, 1);
        if (!e) seeds_.fail(std::string("no element ") + id);
        return {static_cast<int>(e->box.x + e->box.width * share),
                static_cast<int>(e->box.y + e->box.height / 2)};
    }

    // One event; `later` lets a quarter second pass first.
    void event(EventType type, Point p, std::uint8_t code = 0, std::uint8_t modifiers = 0,
               bool later = false) {
        const int x = (p.x + 20) / 3, y = (p.y + 20) / 2;
        if (x < 0 || x > 255 || y < 0 || y > 255) seeds_.fail("an event off the screen");
        if (type < EventType::KeyDown || type > EventType::Wheel)
            seeds_.fail("an event the target cannot make");
        bytes_.push_back(
            static_cast<std::uint8_t>(static_cast<unsigned>(type) - 2 + (later ? 70 : 0)));
        bytes_.push_back(static_cast<std::uint8_t>(x));
        bytes_.push_back(static_cast<std::uint8_t>(y));
        bytes_.push_back(modifiers & 7);
        bytes_.push_back(code);
    }
    void click(Point p, std::uint8_t button = 0) {
        event(EventType::PointerMove, p);
        event(EventType::ButtonDown, p, button);
        event(EventType::ButtonUp, p, button);
    }
    void drag(Point from, Point to) {
        event(EventType::PointerMove, from);
        event(EventType::ButtonDown, from);
        event(EventType::PointerMove, {(from.x + to.x) / 2, (from.y + to.y) / 2}, 0, 0, true);
        event(EventType::PointerMove, to);
        event(EventType::ButtonUp, to);
    }
    void key(std::int32_t code, std::uint8_t modifiers = 0) {
        event(EventType::KeyDown, {0, 0}, static_cast<std::uint8_t>(code), modifiers);
        event(EventType::KeyUp, {0, 0}, static_cast<std::uint8_t>(code), modifiers);
    }
    void type(std::string_view ascii) {
        for (char c : ascii) event(EventType::Character, {0, 0}, static_cast<std::uint8_t>(c));
    }
    void wheel(Point p, int notches) {
        event(EventType::Wheel, p, static_cast<std::uint8_t>(static_cast<std::int8_t>(notches)));
    }

    void put(const char* name) {
        while (bytes_.size() % 3) bytes_.push_back(0);
        seeds_.put(name, bytes_);
        bytes_.clear();
    }

  private:
    kwfuzz::Seeds& seeds_;
    kwfuzz::EventsScreen screen_;
    kw::Bytes bytes_;
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    using namespace kr::ui;
    Events e(seeds);
    // Short sequences, one interaction each: every event is laid out, so
    // long inputs slow the run more than they add.
    e.click(e.at("ok"));
    e.put("modal");
    e.click(e.at("a"));
    e.click(e.at("a"), 1);
    e.click(e.at("b"));
    e.put("slots");
    e.drag(e.at("a"), e.at("b"));
    e.put("drag");
    e.drag(e.at("a"), e.at("d"));
    e.drag(e.at("c"), {600, 20});
    e.put("drags-away");
    e.click(e.at("go"));
    e.event(EventType::PointerMove, e.at("go"), 0, 0, true);
    e.event(EventType::PointerMove, {620, 20});
    e.put("button");

    e.click(e.at("name"));
    e.type("ola");
    e.key(vk::kLeft, kShiftKey);
    e.key(vk::kBackspace);
    e.key(vk::kEnter);
    e.put("typing");
    e.click(e.at("notes"));
    e.key(vk::kEnd, kCtrlKey);
    e.key(vk::kEnter);
    e.type("3");
    e.key(vk::kA, kCtrlKey);
    e.key(vk::kTab);
    e.put("lines");

    e.click(e.at("pick"));
    e.key(vk::kDown);
    e.key(vk::kEnter);
    e.put("combo");
    e.drag(e.at("vol", 0.2f), e.at("vol", 0.8f));
    e.click(e.at("flag"));
    e.click(e.at("t", 0.6f));
    e.put("slider-check-tabs");
    e.click(e.at("rows"));
    e.click(e.at("rows"), 1);
    e.wheel(e.at("rows"), -3);
    e.key(vk::kDown);
    e.key(vk::kEnter);
    e.put("list");
    e.wheel(e.at("rows"), 5);
    e.event(EventType::ButtonDown, e.at("rows"), 0, 0, true);
    e.event(EventType::ButtonUp, e.at("rows"));
    e.event(EventType::ButtonDown, e.at("rows"));
    e.event(EventType::ButtonUp, e.at("rows"));
    e.put("double-click");

    e.drag(e.at("bag", 0.5f), {400, 300});
    e.drag(e.at("go"), {50, 50});
    e.key(vk::kEscape);
    e.put("windows");
}
