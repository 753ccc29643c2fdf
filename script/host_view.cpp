// What the host asks of its interface view: dropping a module's roots,
// rules and bindings, refreshing its bound screens, and whether one of its
// elements shows. A host without a view does none of it.
#include "script/host.hpp"

#if __has_include("ui/view.hpp")
#include "ui/view.hpp"
#define KR_SCRIPT_HAS_VIEW 1
#endif

namespace kr::script {

void Host::viewUnloadModule([[maybe_unused]] std::int32_t id) {
#ifdef KR_SCRIPT_HAS_VIEW
    if (view_) view_->unloadModule(id);
#endif
}

void Host::viewRefreshModule([[maybe_unused]] std::int32_t id) {
#ifdef KR_SCRIPT_HAS_VIEW
    if (view_) view_->refreshModule(id);
#endif
}

bool Host::viewShows([[maybe_unused]] std::int32_t module,
                     [[maybe_unused]] std::string_view elementId) {
#ifdef KR_SCRIPT_HAS_VIEW
    if (!view_) return false;
    kr::ui::Element* element = view_->find(elementId, module);
    return element && element->shown;
#else
    return false;
#endif
}

} // namespace kr::script
