// Values and references: their texts, reading and pushing them on a thread's
// stack, registry entries, and the engine's direct table writes.
#include "base/script/value.hpp"

#include "base/script/engine.hpp"
#include "base/script/internal.hpp"

#include <charconv>

namespace kw::script {

using detail::integralBelow;
using detail::kValueIntegers;

// Whole numbers below the limit print in full: 1e15 gives "1000000000000000", whereas 1e16 takes
// the general form and gives "1e+16". Either form fits the buffer, so the result's error code is
// not read.
std::string numberText(double n) {
    char buffer[40];
    long long i = 0;
    std::to_chars_result r;
    if (integralBelow(n, kValueIntegers, i))
        r = std::to_chars(buffer, buffer + sizeof buffer, i);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::general, 14);
    return std::string(buffer, r.ptr);
}

std::string Value::text() const {
    switch (kind) {
    case Boolean:
        return boolean ? "true" : "false";
    case Number:
        return numberText(number);
    case Text:
        return str;
    default:
        return {};
    }
}

Ref::Slot::~Slot() {
    EngineState* s = owner.get();
    // A negative index means no registry entry was taken, and a closed engine has no registry left
    // to release into.
    if (!s || index < 0 || !s->lua || s->closed) return;
    lua_State* L = s->running ? s->running : s->lua;
    // The plain check reports failure instead of raising a script error, which must not leave a
    // destructor. Without room the entry simply stays in the registry.
    if (lua_checkstack(L, 2)) luaL_unref(L, LUA_REGISTRYINDEX, index);
}

namespace detail {

Ref makeRef(lua_State* L, EngineState& s, int index) {
    auto slot = std::make_shared<Ref::Slot>();
    // The slot shares ownership of the engine state, so its destructor can still read the closed
    // flag however late the last copy goes.
    slot->owner = s.self.lock();
    luaL_checkstack(L, 1, nullptr);
    // luaL_ref pops what it stores, so a copy is pushed and the caller's value stays in place.
    lua_pushvalue(L, index);
    // A nil value takes no entry and yields -1, which the destructor skips.
    slot->index = luaL_ref(L, LUA_REGISTRYINDEX);
    return Ref(std::move(slot));
}

// Leaves the stack as it was. Tables and functions are held by reference, so later changes to them
// remain visible; booleans, numbers and texts are copied.
Value readValue(lua_State* L, EngineState& s, int index) {
    Value v;
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        break;
    case LUA_TBOOLEAN:
        v = Value::fromBool(lua_toboolean(L, index));
        break;
    case LUA_TNUMBER:
        // Integers become doubles, so those beyond 2^53 may be rounded: 9007199254740993 reads as
        // 9007199254740992.
        v = Value(double(lua_tonumber(L, index)));
        break;
    case LUA_TSTRING: {
        std::size_t n = 0;
        const char* p = lua_tolstring(L, index, &n);
        // Built with the length, so zero bytes inside the text are kept.
        v = Value(std::string(p, n));
        break;
    }
    case LUA_TTABLE:
        v = Value(makeRef(L, s, index));
        break;
    case LUA_TFUNCTION:
        v = Value(makeRef(L, s, index));
        // The constructor from a reference marks it as a table, so the kind is corrected
        // afterwards.
        v.kind = Value::Function;
        break;
    default:
        // Userdata and threads keep only this mark and no reference, so pushing such a value back
        // gives nil.
        v.kind = Value::Other;
    }
    return v;
}

void pushRefValue(lua_State* L, const EngineState& s, const Ref& ref) {
    luaL_checkstack(L, 1, nullptr);
    // Registry indexes mean something only in their own engine; a foreign one could name an
    // unrelated value here, so it becomes nil.
    if (ref.belongsTo(&s))
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref.slot()->index);
    else
        lua_pushnil(L);
}

void pushValue(lua_State* L, const EngineState& s, const Value& v) {
    luaL_checkstack(L, 1, nullptr);
    long long i = 0;
    switch (v.kind) {
    case Value::Boolean:
        lua_pushboolean(L, v.boolean);
        break;
    case Value::Number:
        // Undoes the widening in readValue: a script's 3 is held as 3.0 and goes back as the
        // integer 3. A script's float 3.0 also comes back as an integer.
        if (integralBelow(v.number, kValueIntegers, i))
            lua_pushinteger(L, i);
        else
            lua_pushnumber(L, v.number);
        break;
    case Value::Text:
        lua_pushlstring(L, v.str.data(), v.str.size());
        break;
    case Value::Table:
    case Value::Function:
        pushRefValue(L, s, v.ref);
        break;
    // Nil and Other both end here, so exactly one value is pushed for any kind.
    default:
        lua_pushnil(L);
    }
}

} // namespace detail

using namespace detail;

Ref Engine::ref(int index) {
    lua_State* L = thread();
    return makeRef(L, *state, lua_absindex(L, index));
}

Value Engine::read(int index) { return readValue(thread(), *state, index); }

void Engine::push(const Value& value) { pushValue(thread(), *state, value); }

Ref Engine::newTable() { return newTable(0, 0); }

Ref Engine::newTable(int items, int fields) {
    lua_State* L = thread();
    luaL_checkstack(L, 1, nullptr);
    lua_createtable(L, items > 0 ? items : 0, fields > 0 ? fields : 0);
    // The registry entry keeps the table alive once the pop takes it off the stack.
    Ref r = makeRef(L, *state, -1);
    lua_pop(L, 1);
    return r;
}

namespace {

// Pushes the table of the reference; false (and nothing pushed) when it is none.
bool pushTable(lua_State* L, const EngineState& s, const Ref& table) {
    pushRefValue(L, s, table);
    // A reference may hold a function, and an empty or foreign one was pushed as nil; both fail
    // this test, and the setters then do nothing.
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

// Writes raw, so a __newindex in the table's metatable is not run. A Nil value removes the field.
void Engine::set(const Ref& table, std::string_view name, const Value& value) {
    lua_State* L = thread();
    if (!pushTable(L, *state, table)) return;
    // pushTable made room only for the table; the name is pushed without a check of its own.
    luaL_checkstack(L, 2, nullptr);
    lua_pushlstring(L, name.data(), name.size());
    pushValue(L, *state, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Takes the reference directly, without wrapping it in a Value. One that is empty or from another
// engine clears the field.
void Engine::setRef(const Ref& table, std::string_view name, const Ref& value) {
    lua_State* L = thread();
    if (!pushTable(L, *state, table)) return;
    luaL_checkstack(L, 2, nullptr);
    lua_pushlstring(L, name.data(), name.size());
    pushRefValue(L, *state, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void Engine::setAt(const Ref& table, std::int64_t index, const Value& value) {
    lua_State* L = thread();
    if (!pushTable(L, *state, table)) return;
    // No separate stack check is needed, as pushValue reserves its own slot and the index is never
    // pushed.
    pushValue(L, *state, value);
    lua_rawseti(L, -2, index);
    lua_pop(L, 1);
}

void Engine::setRefAt(const Ref& table, std::int64_t index, const Ref& value) {
    lua_State* L = thread();
    if (!pushTable(L, *state, table)) return;
    pushRefValue(L, *state, value);
    // Only the value lies above the table, so the table is at -2 here, not -3 as in the named
    // setters.
    lua_rawseti(L, -2, index);
    lua_pop(L, 1);
}

} // namespace kw::script
