// Module screens in the screen target's form (markup, a zero byte, the style
// sheet, a zero byte, "path=value" lines of the data): a bag of slots bound
// to a list with handlers for clicks, drops and changes, a form of inputs,
// a combo, a slider and checks, and a tree with tabs. The markup must open
// in a view and the sheet must parse before a seed is written.
#include "fuzz/seeds/seeds.hpp"
#include "ui/style_sheet.hpp"
#include "ui/view.hpp"

#include <string>

namespace {

struct Screen {
    const char* name;
    const char* markup;
    const char* sheet;
    const char* data;
};

constexpr Screen kScreens[] = {
    {"bag",
     "window#bag.panel movable x=4 y=4 {\n"
     "  label text={#items} class:low={count < 3}\n"
     "  list#slots each={items as it} row-height=20 on:select=select {\n"
     "    row { slot item={it.id} count={it.count} on:click=click on:drop=drop }\n"
     "  }\n"
     "  button text=fechar on:click=onClose\n"
     "}\n",
     "tokens { accent: #ffd700; }\n"
     "window.panel { background: #10203080; padding: 4 8; }\n"
     "label.low { color: $accent; }\n"
     "slot:hover { border: 1 #ffffff; transition: all 120ms out; }\n",
     "count=2\nitems={}\nitems.1={}\nitems.1.id=100\nitems.1.count=3\nitems.2={}\n"
     "items.2.id=101\nitems.2.count=1\n"},
    {"form",
     "window#form x=10 y=10 {\n"
     "  input#name value={name} on:change=change\n"
     "  input#notes lines=3 value={notes} on:change=change\n"
     "  combo#pick value={pick} on:change=change { option value=1 text=um option value=2 "
     "text=dois }\n"
     "  slider#vol min=0 max=100 step=5 value={volume} on:change=change\n"
     "  check#flag value={flag} on:change=toggle\n"
     "}\n",
     "input { font: \"Serif Bold\" 13; padding: 2; }\n"
     "check:hover { color: #ff0000; }\n"
     "sequence pop { from: opacity 0 y 4; step: ms 200 ease back yoyo; }\n",
     "name=Ana\nnotes=um\\ndois\npick=2\nvolume=40\nflag=1\n"},
    {"tree",
     "window#t x=0 y=0 {\n"
     "  tabs { column title=Um { tree each={nodes as n} on:select=select { row { label "
     "text={n.name} } } }\n"
     "         column title=Dois { scroll height=60 { column { label text=a label text=b } } } }\n"
     "  panel dock=\"bottom left\" movable { button text=ok on:click=click on:leave=out }\n"
     "}\n",
     "label { shadow: 1 2 3 #000000; }\n",
     "nodes={}\nnodes.1={}\nnodes.1.name=raiz\nnodes.2={}\nnodes.2.name=folha\n"},
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    for (const Screen& s : kScreens) {
        kr::ui::View view;
        kr::ui::StyleSheet sheet;
        std::string error;
        if (!view.openMarkup(s.markup, error, 1) || !sheet.parse(s.sheet, error, 1))
            seeds.fail(std::string(s.name) + ": " + error);
        std::string input = s.markup;
        input += '\0';
        input += s.sheet;
        input += '\0';
        input += s.data;
        seeds.put(s.name, input);
    }
}
