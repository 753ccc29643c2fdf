// Fuzz target: any text as a screen: parsed, prepared (translation, repeated
// lists and trees, the check of bindings), opened, bound to data answering
// from the text's own bytes, laid out and unloaded. A failed screen leaves
// no root behind.
#include "base/fnv.hpp"
#include "ui/markup.hpp"
#include "ui/view.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::ui;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<ElementPtr> roots = parseMarkup(text, error);
    if (!error.empty() && (!roots.empty() || error.rfind("line ", 0) != 0)) std::abort();
    View view;
    view.hooks.translate = [](const std::string& key) { return key + "!"; };
    if (!view.openMarkup(text, error, 4)) {
        if (!view.roots().empty()) std::abort();
        return 0;
    }
    view.bindModule(4, [text](std::string_view path) {
        std::uint64_t h = kw::fnv1a(path);
        View::Resolved r;
        if (!text.empty()) {
            std::size_t at = h % text.size();
            r.text = std::string(text.substr(at, std::min<std::size_t>(h % 7, text.size() - at)));
        }
        r.truthy = h & 1;
        r.length = (h >> 8) % 5;
        return r;
    });
    view.layout(640, 480);
    view.refreshModule(4);
    view.layout(320, 200);
    view.unloadModule(4);
    if (!view.roots().empty()) std::abort();
    return 0;
}
