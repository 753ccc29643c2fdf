// Fuzz target: bytes as input event sequences over a screen of windows,
// a movable dock, slots, a list of bound rows, inputs, combos, sliders,
// checks, tabs, a scroll area and a modal window, laid out at every step.
// Emitted handlers unload the screen's module when the bytes say so, and
// the screen is opened again; nothing may crash or leave a dangling hold.
#include "app/input_event.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <string>

namespace {

constexpr const char* kScreen = R"(
window#bag movable remember x=10 y=10 {
  row { slot#a item=5 count=3 on:click=use on:rightclick=menu
        slot#b item=0 on:click=use nodrag
        slot#c item=7 accept=none }
  input#name value=hello on:change=typed on:submit=done
  input#notes lines=3 value="one\ntwo" on:change=typed
  combo#pick value=2 on:change=picked { option value=1 option value=2 text=two }
  slider#vol min=0 max=100 step=0 value=20 on:change=slid
  check#flag on:change=ticked
  radio option=a value=b on:change=chosen
  tabs#t { column title=One { button text=x on:click=hit } column title=Two { label text=y } }
  list#rows each={items as it} on:select=sel on:activate=act on:rightclick=rmenu {
    row { label text={it.name} tooltip=row }
  }
  scroll height=40 { column { label text=a label text=b label text=c label text=d } }
}
panel dock="bottom left" movable through {
  button#go text=go on:click=go on:enter=in on:leave=out
  slot#d item=9 nodrag
}
window#modal modal x=300 y=200 { button#ok text=ok on:click=ok }
)";

struct Harness {
    kr::ui::View view;
    bool unloadNext = false;

    Harness() {
        view.hooks.emit = [this](const std::string&, kr::ui::Element& e) {
            if (unloadNext) view.unloadModule(e.root().module);
        };
        view.hooks.dropped = [this](kr::ui::Element& s, kr::ui::Element&) {
            if (unloadNext) view.unloadModule(s.root().module);
        };
        view.hooks.droppedOutside = [](kr::ui::Element&, float, float) {};
        view.hooks.placed = [](const kr::ui::Element&, float, float) {};
    }
    void open() {
        std::string error;
        if (!view.openMarkup(kScreen, error, 1)) __builtin_trap();
        view.bindModule(1, [](std::string_view path) {
            kr::ui::View::Resolved r;
            r.text = std::string(path);
            r.truthy = true;
            r.length = path == "items" ? 30 : 0;
            return r;
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kr::app::EventType;
    Harness h;
    h.open();
    h.view.setScale(1.0f + float(size % 3) * 0.5f);
    double now = 0;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        const std::uint8_t* b = data + at;
        kr::app::InputEvent e;
        e.type = EventType(2 + b[0] % 7); // key down .. wheel
        e.x = b[1] * 3 - 20;
        e.y = b[2] * 2 - 20;
        e.modifiers = b[3] & 7;
        e.code = e.type == EventType::Wheel ? std::int8_t(b[4]) % 12
                 : (e.type == EventType::ButtonDown || e.type == EventType::ButtonUp) ? b[4] % 3
                                                                                      : b[4];
        e.character = b[4] | (b[3] & 0x80 ? 0x1F000u : 0u);
        h.unloadNext = (b[3] & 0x40) != 0;
        now += (b[0] >> 4) * 0.05;
        h.view.setNow(now);
        h.view.handleEvent(e);
        if (h.view.roots().empty() || !h.view.find("bag", 1)) h.open();
        h.view.layout(640, 480);
    }
    return 0;
}
