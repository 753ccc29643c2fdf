// The view's construction, settings and root stack.
#include "ui/view.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kr::ui {

View::View() {
    hooks.readClipboard = [this](std::string& out) {
        out = ownClipboard_;
        // An empty text counts as nothing to paste, so the read answers false.
        return !out.empty();
    };
    hooks.writeClipboard = [this](const std::string& text) { ownClipboard_ = text; };
    tokenLookup_ = [this](std::string_view name, std::uint32_t& color) {
        return styleSheet_.tokenColor(name, color);
    };
}

View::~View() = default;

void View::setScale(float scale) {
    if (!std::isfinite(scale)) return;
    scale = std::clamp(scale, 0.5f, 4.0f);
    if (scale == scale_) return;
    // Placed roots keep their places relative to their anchors.
    for (ElementPtr& r : roots_) {
        if (!r->placed) continue;
        // Needs the old scale_, so the new one is stored after the loop: a root at 100 goes to 150
        // when the scale changes from 1 to 1.5.
        r->windowX = std::round(r->windowX * scale / scale_);
        r->windowY = std::round(r->windowY * scale / scale_);
    }
    scale_ = scale;
    dirty_ = true;
}

void View::setTextScale(float textScale) {
    textScale_ = std::isfinite(textScale) ? std::clamp(textScale, 0.8f, 1.5f) : 1.0f;
    dirty_ = true;
}

Element& View::addRoot(ElementPtr root) {
    assert(root && !root->parent);
    // The reference stays good after the move and through later reordering, because only the
    // owning pointers move.
    Element& e = *root;
    roots_.push_back(std::move(root));
    raise(e);
    dirty_ = true;
    return e;
}

ElementPtr View::takeRoot(const Element& root) {
    auto it = std::find_if(roots_.begin(), roots_.end(),
                           [&](const ElementPtr& r) { return r.get() == &root; });
    if (it == roots_.end()) return nullptr;
    // Ends what still points to the root, toasts and the tooltip among it, before the caller may
    // destroy it.
    forgetTree(root);
    ElementPtr out = std::move(*it);
    roots_.erase(it);
    dirty_ = true;
    return out;
}

void View::raise(const Element& root) {
    auto at = std::find_if(roots_.begin(), roots_.end(),
                           [&](const ElementPtr& r) { return r.get() == &root; });
    if (at == roots_.end()) return;
    std::size_t p = static_cast<std::size_t>(at - roots_.begin());
    // q is the position the root must end up in front of: the first front root or, for a dock
    // root, also the first window. A front root goes to the end.
    std::size_t q = roots_.size();
    if (!root.has("front")) {
        bool dock = root.has("dock");
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            const Element& r = *roots_[i];
            if (r.has("front") || (dock && r.kind == "window")) {
                q = i;
                break;
            }
        }
    }
    // Rotating keeps the other roots in order. With A, B, F where F is front, raising A gives p =
    // 0 and q = 2, and so B, A, F; a q of p or p + 1 means it is already in place.
    if (q > p + 1)
        std::rotate(roots_.begin() + static_cast<std::ptrdiff_t>(p),
                    roots_.begin() + static_cast<std::ptrdiff_t>(p + 1),
                    roots_.begin() + static_cast<std::ptrdiff_t>(q));
    else if (q < p)
        std::rotate(roots_.begin() + static_cast<std::ptrdiff_t>(q),
                    roots_.begin() + static_cast<std::ptrdiff_t>(p),
                    roots_.begin() + static_cast<std::ptrdiff_t>(p + 1));
}

} // namespace kr::ui
