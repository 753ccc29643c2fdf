// One call of a native function from a script: its arguments, its results and
// its failure. Every accessor and push works on the stack of the thread that
// made the call (the main thread or a coroutine).
#pragma once

#include "base/plain.hpp"
#include "base/script/value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct lua_State;

namespace kw::script {

struct EngineState;

struct Call {
    lua_State* lua = nullptr;           // the calling thread
    std::shared_ptr<EngineState> state; // empty when the engine is gone
    std::int32_t results = 0;           // results pushed so far
    bool failed = false;
    std::string error;

    // Arguments count from 1.
    int count() const;
    Value arg(int i) const;
    bool boolean(int i) const;
    // A number, or a text the script language reads as one; else the fallback.
    double number(int i, double fallback) const;
    // The bytes of a string, else the argument's Value::text.
    std::string text(int i) const;
    // The same into `out`, reusing its storage.
    void text(int i, std::string& out) const;
    // A reference to a table or function argument; empty otherwise.
    Ref ref(int i) const;

    void push(const Value& value);
    void pushRef(const Ref& ref);
    void pushText(std::string_view text);
    // A plain value built straight on the calling thread's stack, as
    // Engine::toValue builds it but without a reference or a protected call
    // of its own (a failure to build raises in the caller).
    void pushPlain(const Plain& value);
    // The script error (the caller's position and the text) is raised once
    // the native function has returned.
    void fail(std::string text) {
        failed = true;
        error = std::move(text);
    }
};

// A native function offered to scripts.
using Native = std::function<void(Call&)>;

} // namespace kw::script
