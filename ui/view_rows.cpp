// Rows of repeated lists: showing the rows in view.
#include "ui/view.hpp"

namespace kr::ui {

void View::showRows(Element& list, std::int32_t first, std::int32_t count) {
    if (!list.list) return;
    list.list->firstShown = first;
    list.list->shownCount = count;
}

} // namespace kr::ui
