// The sandbox's replacements and guards of library functions: xpcall runs its
// handler after unwinding (with the budget's hook on), setmetatable refuses
// finalizers, coroutine resumes keep track of the running thread, and library
// functions whose work in C is not bounded by what they allocate charge that
// work to the budget before they run.
#include "base/script/internal.hpp"

#include <algorithm>
#include <bit>
#include <climits>

namespace kw::script::detail {
namespace {

constexpr int kHandlerTries = 200;

// Calls the handler (index 2) on the error at the top after unwinding, so that
// hooks are on. A handler that fails is called again on its own error, as the
// language does, until it answers.
void handleError(lua_State* L) {
    for (int i = 0; i < kHandlerTries; ++i) {
        lua_pushvalue(L, 2);
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != LUA_ERRRUN) return;
    }
    lua_pop(L, 1);
    lua_pushliteral(L, "error in error handling");
}

int finishXpcall(lua_State* L, int status, lua_KContext extra) {
    if (status == LUA_OK || status == LUA_YIELD) return lua_gettop(L) - int(extra);
    if (status == LUA_ERRRUN) handleError(L);
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    return 2;
}

int xpcall(lua_State* L) {
    int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    int status = lua_pcallk(L, n - 2, LUA_MULTRET, 0, 2, finishXpcall);
    return finishXpcall(L, status, 2);
}

// Finalizers run with hooks off, outside the budget: a metatable that names
// one is refused.
int setmetatable(lua_State* L) {
    int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL)
            return luaL_argerror(L, 2, "a metatable with __gc is not allowed");
        lua_pop(L, 1);
    }
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL)
        return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

lua_CFunction original(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1)); }

// coroutine.resume and coroutine.close: the thread of argument 1 runs.
int onThread(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    RunningThread running(*stateOf(L), co ? co : L);
    return original(L)(L);
}

int resumeWrapped(lua_State* L, lua_State* co, int args) {
    if (!lua_checkstack(co, args)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    lua_xmove(L, co, args);
    int results = 0, status;
    {
        RunningThread running(*stateOf(L), co);
        status = lua_resume(co, L, args, &results);
    }
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_xmove(co, L, 1);
        return -1;
    }
    if (!lua_checkstack(L, results + 1)) {
        lua_pop(co, results);
        lua_pushliteral(L, "too many results to resume");
        return -1;
    }
    lua_xmove(co, L, results);
    return results;
}

// The function coroutine.wrap returns (upvalue 1: the coroutine).
int wrapped(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = resumeWrapped(L, co, lua_gettop(L));
    if (r >= 0) return r;
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD) {
        RunningThread running(*stateOf(L), co);
        status = lua_resetthread(co); // closes its pending variables
        lua_xmove(co, L, 1);
    }
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int wrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, wrapped, 1);
    return 1;
}

// Costs of library calls, in instruction steps, read from their arguments
// without running any metamethod.
using Cost = std::int64_t (*)(lua_State*);

std::int64_t saturated(long double n) {
    return n >= 9e18L ? std::int64_t(9e18) : n <= 0 ? 0 : std::int64_t(n);
}

std::size_t length(lua_State* L, int i) {
    int type = lua_type(L, i);
    return type == LUA_TSTRING || type == LUA_TTABLE ? lua_rawlen(L, i) : 0;
}

std::int64_t textSteps(lua_State* L, int i) {
    return lua_type(L, i) == LUA_TSTRING ? std::int64_t(lua_rawlen(L, i)) / kBytesPerStep : 0;
}

lua_Integer integer(lua_State* L, int i, lua_Integer fallback) {
    int type = lua_type(L, i);
    if (type != LUA_TNUMBER && type != LUA_TSTRING) return fallback;
    int isNumber = 0;
    lua_Integer n = lua_tointegerx(L, i, &isNumber);
    return isNumber ? n : fallback;
}

// Counts a range of positions [first, last], both already inside the text.
std::int64_t span(long double first, long double last) { return saturated(last - first + 1); }

// Positions as string.byte and string.sub read them.
lua_Integer fromStart(lua_Integer pos, std::size_t len) {
    if (pos > 0) return pos;
    if (pos == 0) return 1;
    if (pos < -lua_Integer(len)) return 1;
    return lua_Integer(len) + pos + 1;
}

lua_Integer toEnd(lua_Integer pos, std::size_t len) {
    if (pos > lua_Integer(len)) return lua_Integer(len);
    if (pos >= 0) return pos;
    if (pos < -lua_Integer(len)) return 0;
    return lua_Integer(len) + pos + 1;
}

// Positions as the utf8 functions read them.
lua_Integer utf8Position(lua_Integer pos, std::size_t len) {
    if (pos >= 0) return pos;
    if (0u - lua_Unsigned(pos) > len) return 0;
    return lua_Integer(len) + pos + 1;
}

// Calls that push this many values fail by themselves, before any work.
constexpr std::int64_t kMaxPushed = 1'000'000;

std::int64_t pushedCost(std::int64_t n) { return n > kMaxPushed ? 0 : n; }

std::int64_t byteCost(lua_State* L) {
    std::size_t len = length(L, 1);
    lua_Integer first = fromStart(integer(L, 2, 1), len);
    return pushedCost(span(first, toEnd(integer(L, 3, first), len)));
}

// Results above INT_MAX bytes are refused by string.rep itself.
std::int64_t repCost(lua_State* L) {
    lua_Integer n = integer(L, 2, 0);
    if (n <= 0) return 0;
    long double bytes = (long double)(length(L, 1) + length(L, 3)) * n;
    return bytes > INT_MAX ? 0 : saturated(n + bytes / kBytesPerStep);
}

std::int64_t formatTextCost(lua_State* L) { return std::int64_t(length(L, 1)); }

std::int64_t unpackCost(lua_State* L) { return std::int64_t(length(L, 1)) + textSteps(L, 2); }

std::int64_t arithmeticCost(lua_State* L) { return 1 + textSteps(L, 1) + textSteps(L, 2); }

std::int64_t firstTextCost(lua_State* L) { return textSteps(L, 1); }

// Stops at the first missing item; items that metamethods give are counted
// as the script code they run.
std::int64_t concatCost(lua_State* L) {
    lua_Integer size = lua_Integer(length(L, 1));
    lua_Integer first = integer(L, 3, 1);
    return std::min(span(first, integer(L, 4, size)), span(first, size + 1));
}

// Shifting the items above a position that is inside the table.
std::int64_t shiftCost(lua_Integer size, lua_Integer pos) {
    return pos >= 1 && pos <= size ? 1 + span(pos, size) : 1;
}

std::int64_t insertCost(lua_State* L) {
    lua_Integer size = lua_Integer(length(L, 1)) + 1;
    return lua_gettop(L) == 3 ? shiftCost(size, integer(L, 2, size)) : 1;
}

std::int64_t removeCost(lua_State* L) {
    lua_Integer size = lua_Integer(length(L, 1));
    return shiftCost(size, integer(L, 2, size));
}

std::int64_t moveCost(lua_State* L) {
    lua_Integer first = integer(L, 2, 1), last = integer(L, 3, 0);
    if (first <= 0 && last >= LUA_MAXINTEGER + first) return 0; // refused: too many elements
    return span(first, last);
}

std::int64_t sortCost(lua_State* L) {
    std::uint64_t n = length(L, 1);
    return n < 2 ? 1 : saturated((long double)n * std::bit_width(n));
}

std::int64_t unpackTableCost(lua_State* L) {
    lua_Integer first = integer(L, 2, 1);
    return pushedCost(span(first, integer(L, 3, lua_Integer(length(L, 1)))));
}

std::int64_t codepointCost(lua_State* L) {
    std::size_t len = length(L, 1);
    lua_Integer first = utf8Position(integer(L, 2, 1), len);
    return pushedCost(span(first, utf8Position(integer(L, 3, first), len)));
}

std::int64_t utf8LengthCost(lua_State* L) {
    std::size_t len = length(L, 1);
    lua_Integer first = utf8Position(integer(L, 2, 1), len);
    return span(first, utf8Position(integer(L, 3, -1), len)) / kBytesPerStep;
}

template <Cost cost>
int charged(lua_State* L) {
    charge(L, cost(L));
    return original(L)(L);
}

// utf8.offset walks as far as it must: charged by the distance it went.
int chargedOffset(lua_State* L) {
    std::size_t len = length(L, 1);
    lua_Integer n = integer(L, 2, 0);
    lua_Integer from = utf8Position(integer(L, 3, n >= 0 ? 1 : lua_Integer(len) + 1), len);
    int results = original(L)(L);
    lua_Integer to = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : n >= 0 ? lua_Integer(len) : 0;
    charge(L, saturated((long double)(to > from ? to - from : from - to)) / kBytesPerStep);
    return results;
}

// The iterator of utf8.codes skips continuation bytes: charged by the skip.
int chargedCodeStep(lua_State* L) {
    std::size_t len = length(L, 1);
    lua_Integer from = integer(L, 2, 0);
    int results = original(L)(L);
    lua_Integer to = results > 0 ? lua_tointeger(L, -results) - 1 : lua_Integer(len);
    charge(L, saturated((long double)to - from) / kBytesPerStep);
    return results;
}

// utf8.codes with its iterators swapped for charged ones (upvalues 2 and 3:
// the charged strict and lax iterators; 4: the plain strict one).
int codes(lua_State* L) {
    int results = original(L)(L);
    bool strict = lua_tocfunction(L, -results) == lua_tocfunction(L, lua_upvalueindex(4));
    lua_pushvalue(L, lua_upvalueindex(strict ? 2 : 3));
    lua_replace(L, -results - 1);
    return results;
}

// Replaces the field of the table at the top by the function.
void put(lua_State* L, const char* name, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}

// Replaces the field by a closure of the wrapper around the old function.
void guard(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
}

// The iterator utf8.codes gives for the text "" (strict or lax).
void pushCodeIterator(lua_State* L, int utf8, bool lax) {
    lua_getfield(L, utf8, "codes");
    lua_pushliteral(L, "");
    lua_pushboolean(L, lax);
    lua_call(L, 2, 1);
}

void installUtf8(lua_State* L) {
    lua_getglobal(L, "utf8");
    int utf8 = lua_gettop(L);
    guard(L, "codepoint", charged<codepointCost>);
    guard(L, "len", charged<utf8LengthCost>);
    guard(L, "offset", chargedOffset);
    lua_getfield(L, -1, "codes");
    pushCodeIterator(L, utf8, false);
    lua_pushcclosure(L, chargedCodeStep, 1);
    pushCodeIterator(L, utf8, true);
    lua_pushcclosure(L, chargedCodeStep, 1);
    pushCodeIterator(L, utf8, false);
    lua_pushcclosure(L, codes, 4);
    lua_setfield(L, -2, "codes");
    lua_pop(L, 1);
}

void installStrings(lua_State* L) {
    lua_getglobal(L, "string");
    guard(L, "byte", charged<byteCost>);
    guard(L, "rep", charged<repCost>);
    guard(L, "pack", charged<formatTextCost>);
    guard(L, "packsize", charged<formatTextCost>);
    guard(L, "unpack", charged<unpackCost>);
    lua_pop(L, 1);
    // Arithmetic on strings converts them in the string metatable's methods.
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    for (const char* name :
         {"__add", "__sub", "__mul", "__mod", "__pow", "__div", "__idiv", "__unm"})
        guard(L, name, charged<arithmeticCost>);
    lua_pop(L, 2);
}

void installTables(lua_State* L) {
    lua_getglobal(L, "table");
    guard(L, "concat", charged<concatCost>);
    guard(L, "insert", charged<insertCost>);
    guard(L, "remove", charged<removeCost>);
    guard(L, "move", charged<moveCost>);
    guard(L, "sort", charged<sortCost>);
    guard(L, "unpack", charged<unpackTableCost>);
    lua_pop(L, 1);
}

} // namespace

void installSandbox(lua_State* L) {
    lua_pushglobaltable(L);
    put(L, "xpcall", xpcall);
    put(L, "setmetatable", setmetatable);
    guard(L, "tonumber", charged<firstTextCost>);
    lua_pop(L, 1);
    lua_getglobal(L, "coroutine");
    guard(L, "resume", onThread);
    guard(L, "close", onThread);
    put(L, "wrap", wrap);
    lua_pop(L, 1);
    installStrings(L);
    installTables(L);
    installUtf8(L);
}

} // namespace kw::script::detail
