// Pieces the engine's source files share and nobody else sees: the state in a
// thread's extra space, the budget's hook and charges, reading and pushing
// values on a given thread, and the installers of the sandbox libraries.
#pragma once

#include "base/script/engine.hpp"
#include "base/script/integer.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <lua.hpp>
#include <new>
#include <string_view>

namespace kw::script::detail {

inline constexpr int kHookStep = 1000;
inline constexpr std::int64_t kBytesPerStep = 16; // bytes of C work worth one instruction
inline constexpr char kBudgetText[] = "the script ran for too long and was stopped";
inline constexpr char kNativeMeta[] = "kw.native";
// The deadline of an outermost call whose wall clock has not started yet.
inline constexpr std::int64_t kNoDeadline = INT64_MIN;

inline constexpr double kValueIntegers = 9e15;   // Values push integers below this
inline constexpr double kPlainIntegers = 9.2e18; // plain tables push integers below this

using kw::script::integralBelow;

inline EngineState* stateOf(lua_State* L) {
    return *static_cast<EngineState**>(lua_getextraspace(L));
}

void countHook(lua_State* L, lua_Debug* ar);
std::int64_t monotonicNanoseconds();
// Makes the next instruction of the thread call the hook (and so stop).
inline void armStop(lua_State* L) { lua_sethook(L, countHook, LUA_MASKCOUNT, 1); }
// Adds work done in C to the budget; raises the budget error when it is spent.
void charge(lua_State* L, std::int64_t steps);
// Adds work without raising: the running thread stops at its next instruction.
void chargeQuietly(EngineState& s, std::int64_t steps);

// Keeps `running` on a thread while it runs and puts the previous one back.
class RunningThread {
  public:
    RunningThread(EngineState& s, lua_State* thread) : s_(s), previous_(s.running) {
        s.running = thread;
    }
    ~RunningThread();
    RunningThread(const RunningThread&) = delete;
    RunningThread& operator=(const RunningThread&) = delete;

  private:
    EngineState& s_;
    lua_State* previous_;
};

Ref makeRef(lua_State* L, EngineState& s, int index);
Value readValue(lua_State* L, EngineState& s, int index);
void pushValue(lua_State* L, const EngineState& s, const Value& value);
void pushRefValue(lua_State* L, const EngineState& s, const Ref& ref);
void bindNative(lua_State* L, Native function);

// Turns a standard exception thrown inside a protected C function into a
// script error, so that the message handler sees it.
template <class F>
int guarded(lua_State* L, F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        lua_pushliteral(L, "not enough memory");
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return lua_error(L);
}

void installSandbox(lua_State* L);  // xpcall, setmetatable, coroutines, charged calls
void installPatterns(lua_State* L); // find, match, gmatch, gsub under the budget

} // namespace kw::script::detail
