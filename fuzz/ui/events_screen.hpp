// The events target's screen, shared with its seed maker: windows, a
// movable dock, slots, a list of bound rows, inputs, a combo, a slider, a
// check, tabs, a scroll area and a modal window, in module 1. Handlers
// unload the module when `unloadNext` is set.
#pragma once

#include "ui/view.hpp"

#include <string>

namespace kwfuzz {

inline constexpr const char* kEventsScreen = R"(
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

struct EventsScreen {
    kr::ui::View view;
    bool unloadNext = false;

    EventsScreen() {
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
        if (!view.openMarkup(kEventsScreen, error, 1)) __builtin_trap();
        view.bindModule(1, [](std::string_view path) {
            kr::ui::View::Resolved r;
            r.text = std::string(path);
            r.truthy = true;
            r.length = path == "items" ? 30 : 0;
            return r;
        });
    }
};

} // namespace kwfuzz
