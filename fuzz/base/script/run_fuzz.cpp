// Runs arbitrary source text in a sandbox environment under a small budget and
// memory cap, with a native function to call back into scripts, then converts
// what the script left in `result` to a plain value and back. Nothing may
// crash, leak or run past the budget. The in-place reading of `result` must
// agree with the copy whenever it succeeds.
#include "base/script/engine.hpp"
#include "fuzz/base/script/run_sandbox.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kw::script;

namespace {

bool same(const PlainViews& a, std::size_t i, const PlainViews& b, std::size_t j) {
    const PlainView &x = a[i], &y = b[j];
    bool number = x.number == y.number || (std::isnan(x.number) && std::isnan(y.number));
    if (x.kind != y.kind || x.name != y.name || x.text != y.text || !number ||
        x.boolean != y.boolean)
        return false;
    if (x.kind != kw::Plain::Table) return true;
    if (x.items != y.items || x.fields != y.fields) return false;
    for (std::uint32_t k = 0; k < x.items + x.fields; ++k)
        if (!same(a, x.first + k, b, y.first + k)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runfuzz::Sandbox sandbox;
    Engine& engine = sandbox.engine;
    const Ref& env = sandbox.env;
    std::string error;
    std::string_view source(reinterpret_cast<const char*>(data), size);
    engine.run(env, source, "fuzz.lua", error);
    kw::Plain plain;
    Value result = engine.getPath(env, "result");
    bool copied = engine.toPlain(result, plain, error);
    PlainViews inPlace, ofCopy;
    if (engine.readInPlace(result, inPlace, 1 + int(size % 8))) {
        if (!copied) std::abort(); // read in place what the copy refuses
        Engine::viewPlain(plain, ofCopy);
        if (!same(inPlace, 0, ofCopy, 0)) std::abort();
    }
    if (copied) engine.toValue(plain);
    engine.lengthAt(env, "result");
    return 0;
}
