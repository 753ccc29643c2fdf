// Calling script functions with values, and reading, measuring and writing
// tables at dotted paths. Paths index with the language's ordinary rules
// (metamethods apply), so each walk runs inside a protected call.
#include "base/script/engine.hpp"
#include "base/script/internal.hpp"

#include <charconv>

namespace kw::script {

using namespace detail;

bool Engine::call(const Ref& function, const std::vector<Value>& args, std::string& error,
                  Value* result) {
    lua_State* L = thread();
    pushRefValue(L, *state, function);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        error = "not a function";
        return false;
    }
    if (args.size() > 200000 || !lua_checkstack(L, int(args.size()) + 2)) {
        lua_pop(L, 1);
        error = "too many arguments";
        return false;
    }
    for (const Value& v : args) pushValue(L, *state, v);
    if (!protectedCall(int(args.size()), result ? 1 : 0, error)) return false;
    if (result) {
        *result = readValue(L, *state, -1);
        lua_pop(L, 1);
    }
    return true;
}

namespace {

struct Walk {
    std::string_view path;
    bool toParent = false;        // stop before the last segment
    const Value* value = nullptr; // the value setPath writes
};

// Pushes the key of one segment: 1 to 9 decimal digits are an integer.
void pushKey(lua_State* L, std::string_view segment) {
    bool digits = !segment.empty() && segment.size() <= 9;
    for (char c : segment) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        lua_Integer n = 0;
        std::from_chars(segment.data(), segment.data() + segment.size(), n);
        lua_pushinteger(L, n);
    } else {
        lua_pushlstring(L, segment.data(), segment.size());
    }
}

// Replaces the table at the top by the value at the path (or its parent).
// Returns the last segment.
std::string_view walk(lua_State* L, const Walk& w) {
    std::string_view rest = w.path;
    for (;;) {
        std::size_t dot = rest.find('.');
        std::string_view segment = rest.substr(0, dot);
        if (dot == std::string_view::npos && w.toParent) return segment;
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
        } else {
            pushKey(L, segment);
            lua_gettable(L, -2);
            lua_remove(L, -2);
        }
        if (dot == std::string_view::npos) return {};
        rest.remove_prefix(dot + 1);
    }
}

int getAt(lua_State* L) {
    auto& w = *static_cast<const Walk*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    walk(L, w);
    return 1;
}

int lengthOf(lua_State* L) {
    auto& w = *static_cast<const Walk*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    walk(L, w);
    lua_Integer n = lua_istable(L, -1) ? luaL_len(L, -1) : 0;
    lua_pushinteger(L, n > 0 ? n : 0);
    return 1;
}

int putAt(lua_State* L) {
    auto& w = *static_cast<const Walk*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    std::string_view last = walk(L, w);
    if (!lua_istable(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    pushKey(L, last);
    pushValue(L, *stateOf(L), *w.value);
    lua_settable(L, -3);
    lua_pushboolean(L, 1);
    return 1;
}

// Runs a walker with the table and the walk as its arguments; one result.
bool runWalk(Engine& e, lua_CFunction walker, const Ref& table, const Walk& w, std::string& error) {
    lua_State* L = e.state->running;
    luaL_checkstack(L, 3, nullptr);
    lua_pushcfunction(L, walker);
    pushRefValue(L, *e.state, table);
    lua_pushlightuserdata(L, const_cast<Walk*>(&w));
    return e.protectedCall(2, 1, error);
}

} // namespace

Value Engine::getPath(const Ref& table, std::string_view path) {
    std::string error;
    if (!runWalk(*this, getAt, table, Walk{path}, error)) return {};
    Value v = read(-1);
    lua_pop(thread(), 1);
    return v;
}

std::int64_t Engine::lengthAt(const Ref& table, std::string_view path) {
    std::string error;
    if (!runWalk(*this, lengthOf, table, Walk{path}, error)) return 0;
    lua_State* L = thread();
    std::int64_t n = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return n;
}

bool Engine::setPath(const Ref& table, std::string_view path, const Value& value,
                     std::string& error) {
    if (table.empty() || path.empty()) {
        error = "nowhere to write";
        return false;
    }
    if (!runWalk(*this, putAt, table, Walk{path, true, &value}, error)) return false;
    lua_State* L = thread();
    bool written = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!written) error = "'" + std::string(path) + "' does not lead to a table";
    return written;
}

} // namespace kw::script
