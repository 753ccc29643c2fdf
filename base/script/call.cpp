// Native functions: the accessors of a Call, the binding of a function object
// into a script table, and the trampoline every script call of one goes
// through (failures and standard exceptions become script errors at the
// caller's position).
#include "base/script/call.hpp"

#include "base/script/engine.hpp"
#include "base/script/internal.hpp"

namespace kw::script {

using namespace detail;

// Carries script calls into C++ function objects and back. setFunction stores a closure made by
// bindNative, whose upvalue is a userdata box pointing to a heap-allocated Native; trampoline
// unpacks it and runs it on a Call over the Lua stack. Arguments sit from index 1 and results are
// pushed above them, so count() subtracts results to stay constant. Failures are only recorded in
// the Call until trampoline raises them.
int Call::count() const { return lua_gettop(lua) - results; }

Value Call::arg(int i) const {
    if (i < 1 || i > count() || !state) return {};
    return readValue(lua, *state, i);
}

bool Call::boolean(int i) const { return i >= 1 && i <= count() && lua_toboolean(lua, i); }

double Call::number(int i, double fallback) const {
    if (i < 1 || i > count()) return fallback;
    int isNumber = 0;
    double n = lua_tonumberx(lua, i, &isNumber);
    // Numeric strings convert too, so "12" gives 12; the flag tells a real 0 from a failed
    // conversion.
    return isNumber ? n : fallback;
}

std::string Call::text(int i) const {
    std::string out;
    text(i, out);
    return out;
}

void Call::text(int i, std::string& out) const {
    out.clear();
    if (i < 1 || i > count()) return;
    // Strings are copied by length, which keeps embedded zero bytes.
    if (lua_type(lua, i) == LUA_TSTRING) {
        std::size_t n = 0;
        const char* p = lua_tolstring(lua, i, &n);
        out.assign(p, n);
        return;
    }
    int type = lua_type(lua, i);
    if (type == LUA_TTABLE || type == LUA_TFUNCTION) return;
    out = arg(i).text();
}

Ref Call::ref(int i) const {
    if (i < 1 || i > count() || !state) return {};
    int type = lua_type(lua, i);
    if (type != LUA_TTABLE && type != LUA_TFUNCTION) return {};
    return makeRef(lua, *state, i);
}

void Call::push(const Value& value) {
    // Without a state a nil still goes on the stack, so results matches what was pushed.
    if (state)
        pushValue(lua, *state, value);
    else {
        luaL_checkstack(lua, 1, nullptr);
        lua_pushnil(lua);
    }
    ++results;
}

void Call::pushText(std::string_view text) {
    luaL_checkstack(lua, 1, nullptr);
    if (state)
        lua_pushlstring(lua, text.data(), text.size());
    else
        lua_pushnil(lua);
    ++results;
}

void Call::pushRef(const Ref& ref) {
    if (state)
        pushRefValue(lua, *state, ref);
    else {
        luaL_checkstack(lua, 1, nullptr);
        lua_pushnil(lua);
    }
    ++results;
}

namespace {

void runNative(Native& function, Call& call) {
    try {
        function(call);
    } catch (const std::exception& e) {
        call.failed = true;
        // Copying the message may itself run out of memory; failed is already set, so the script
        // still gets an error, with empty text.
        try {
            call.error = e.what();
        } catch (const std::bad_alloc&) {
            call.error = {};
        }
    }
}

int trampoline(lua_State* L) {
    auto* box = static_cast<Native**>(lua_touserdata(L, lua_upvalueindex(1)));
    {
        // lua_error does not return and may skip destructors, so the Call lives in an inner block
        // and its message is copied to the Lua stack before the block ends.
        Call call;
        call.lua = L;
        call.state = stateOf(L)->self.lock();
        if (box && *box && call.state && !call.state->closed) {
            RunningThread running(*call.state, L);
            runNative(**box, call);
        } else {
            call.fail("this engine function is gone");
        }
        if (!call.failed) return call.results;
        luaL_checkstack(L, 2, nullptr);
        // Level 1 is the caller: "main:7: " joined with "bad name" raises "main:7: bad name".
        luaL_where(L, 1);
        lua_pushlstring(L, call.error.data(), call.error.size());
    }
    lua_concat(L, 2);
    return lua_error(L);
}

} // namespace

namespace detail {

// Pushes a script function that runs the function object.
void bindNative(lua_State* L, Native function) {
    luaL_checkstack(L, 2, nullptr);
    auto* box = static_cast<Native**>(lua_newuserdatauv(L, sizeof(Native*), 0));
    *box = nullptr;
    // The box holds null until the allocation succeeds, so a throw from new leaves no stray
    // pointer behind.
    luaL_setmetatable(L, kNativeMeta);
    *box = new Native(std::move(function));
    lua_pushcclosure(L, trampoline, 1);
}

} // namespace detail

void Engine::setFunction(const Ref& table, std::string_view name, Native function) {
    lua_State* L = thread();
    pushRefValue(L, *state, table);
    if (lua_istable(L, -1)) {
        lua_pushlstring(L, name.data(), name.size());
        bindNative(L, std::move(function));
        // Takes the name and closure off the stack and bypasses metamethods; a ref that is no
        // table binds nothing.
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace kw::script
