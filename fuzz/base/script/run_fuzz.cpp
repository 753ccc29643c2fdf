// Runs arbitrary source text in a sandbox environment under a small budget and
// memory cap, with a native function to call back into scripts, then converts
// what the script left in `result` to a plain value and back. Nothing may
// crash, leak or run past the budget.
#include "base/script/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kw::script;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Engine engine(Limits{200'000, std::size_t(8) << 20, 1'000});
    engine.printSink = [](const std::string&) {};
    Ref env = engine.newEnvironment();
    engine.setFunction(env, "native", [&engine](Call& c) {
        std::string error;
        Value result;
        if (c.ref(1).empty()) return c.fail("no function");
        if (!engine.call(c.ref(1), {c.arg(2)}, error, &result)) return c.fail(error);
        c.push(result);
    });
    std::string error;
    std::string_view source(reinterpret_cast<const char*>(data), size);
    engine.run(env, source, "fuzz.lua", error);
    kw::Plain plain;
    if (engine.toPlain(engine.getPath(env, "result"), plain, error)) engine.toValue(plain);
    engine.lengthAt(env, "result");
    return 0;
}
