// What the host asks of its interface view: dropping a module's roots,
// rules and bindings, refreshing its bound screens, and whether one of its
// elements shows. A host without a view does none of it.
#include "script/host.hpp"
#include "ui/view.hpp"

namespace kr::script {

void Host::viewUnloadModule(std::int32_t id) {
    if (view_) view_->unloadModule(id);
}

void Host::viewRefreshModule(std::int32_t id) {
    if (view_) view_->refreshModule(id);
}

bool Host::viewShows(std::int32_t module, std::string_view elementId) {
    if (!view_) return false;
    kr::ui::Element* element = view_->find(elementId, module);
    return element && element->shown;
}

} // namespace kr::script
