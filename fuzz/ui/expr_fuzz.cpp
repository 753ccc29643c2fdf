// Fuzz target: a binding expression (the bytes before the first zero byte)
// over a scope answering from the bytes after it; evaluation ends with a
// value or the first error, and never recurses without bound.
#include "base/fnv.hpp"
#include "ui/view.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kr::ui;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = all.find('\0');
    const std::string_view expr = all.substr(0, zero);
    const std::string_view rest =
        zero == std::string_view::npos ? std::string_view() : all.substr(zero + 1);
    ExprScope scope;
    scope.value = [rest](std::string_view path) {
        if (rest.empty()) return ExprValue{};
        std::uint64_t h = kw::fnv1a(path);
        std::size_t at = h % rest.size();
        View::Resolved r{std::string(rest.substr(at, (h >> 4) % 9)), (h & 1) != 0, 0};
        return valueOfResolved(r);
    };
    scope.length = [rest](std::string_view path) { return kw::fnv1a(path) % (rest.size() + 1); };
    ExprValue v;
    std::string error;
    const bool ok = evaluateExpression(expr, scope, v, error);
    if (ok != error.empty()) std::abort();
    (void)v.toText();
    (void)evaluateIn(expr, [rest](std::string_view) {
        return View::Resolved{std::string(rest), true, 3};
    });
    return 0;
}
