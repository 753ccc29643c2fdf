// The run target's sandbox: an engine under a small budget and memory cap,
// printing nowhere, and an environment with `native(f, x)` that calls back
// into the script. Its seed maker runs each seed in the same one.
#pragma once

#include "base/script/engine.hpp"

#include <cstddef>
#include <string>

namespace runfuzz {

struct Sandbox {
    kw::script::Engine engine{kw::script::Limits{200'000, std::size_t(8) << 20, 1'000}};
    kw::script::Ref env;

    Sandbox() {
        using kw::script::Call;
        engine.printSink = [](const std::string&) {};
        env = engine.newEnvironment();
        engine.setFunction(env, "native", [this](Call& c) {
            std::string error;
            kw::script::Value result;
            if (c.ref(1).empty()) return c.fail("no function");
            if (!engine.call(c.ref(1), {c.arg(2)}, error, &result)) return c.fail(error);
            c.push(result);
        });
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
};

} // namespace runfuzz
