// Conversions between script values and kw::Plain. Both run inside a protected
// call: building a table can run out of memory or stack, and reading one is
// bounded in depth, in values and in text bytes, so that tables shared many
// times over cannot make a copy of exponential size.
#include "base/script/call.hpp"
#include "base/script/engine.hpp"
#include "base/script/internal.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <climits>

namespace kw::script {

using namespace detail;

namespace {

constexpr int kMaxBuildDepth = 200;
constexpr std::size_t kMaxOpenTables = 32;
constexpr std::size_t kMaxValues = 1'000'000;
constexpr char kTooLarge[] = "the value is too large to copy";

// A conversion's allocations are its own work, not the script's.
class Converting {
  public:
    explicit Converting(EngineState& s) : s_(s), previous_(s.converting) { s.converting = true; }
    ~Converting() { s_.converting = previous_; }
    Converting(const Converting&) = delete;
    Converting& operator=(const Converting&) = delete;

  private:
    EngineState& s_;
    bool previous_;
};

int sizeHint(std::size_t n) { return n > INT_MAX ? INT_MAX : int(n); }

void pushPlain(lua_State* L, const Plain& p, int depth) {
    luaL_checkstack(L, 4, "a plain value nested too deep");
    if (depth > kMaxBuildDepth) luaL_error(L, "a plain value nested too deep");
    long long i = 0;
    switch (p.kind) {
    case Plain::Nil:
        lua_pushnil(L);
        return;
    case Plain::Boolean:
        lua_pushboolean(L, p.boolean);
        return;
    case Plain::Number:
        if (integralBelow(p.number, kPlainIntegers, i))
            lua_pushinteger(L, i);
        else
            lua_pushnumber(L, p.number);
        return;
    case Plain::Text:
        lua_pushlstring(L, p.text.data(), p.text.size());
        return;
    default:
        break;
    }
    lua_createtable(L, sizeHint(p.items.size()), sizeHint(p.fields.size()));
    lua_Integer n = 0;
    for (const Plain& item : p.items) {
        pushPlain(L, item, depth + 1);
        lua_rawseti(L, -2, ++n);
    }
    for (const Plain::Field& f : p.fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        pushPlain(L, f.value, depth + 1);
        lua_rawset(L, -3);
    }
}

int buildRoutine(lua_State* L) {
    return guarded(L, [L] {
        pushPlain(L, *static_cast<const Plain*>(lua_touserdata(L, 1)), 0);
        return 1;
    });
}

// One step of the path to the value being read: a text key (which stays on
// the stack while its value is read) or an integer key.
struct PathStep {
    const char* text = nullptr;
    std::size_t size = 0;
    lua_Integer index = 0;
};

struct Reading {
    std::string error;
    std::vector<PathStep> path; // of the value being read; empty at the top
    std::vector<const void*> open;
    std::size_t values = 0;
    std::size_t bytes = 0;
    std::size_t maxBytes = 0;
};

// The path is written out only for an error.
bool fail(Reading& r, const char* what) {
    if (r.path.empty()) {
        r.error = "the value";
    } else {
        r.error = "field '";
        for (std::size_t i = 0; i < r.path.size(); ++i) {
            if (i) r.error += '.';
            const PathStep& step = r.path[i];
            if (step.text)
                r.error.append(step.text, step.size);
            else
                r.error += std::to_string(step.index);
        }
        r.error += "'";
    }
    r.error += what;
    return false;
}

bool countBytes(Reading& r, std::size_t n) {
    r.bytes += n;
    if (r.bytes <= r.maxBytes) return true;
    r.error = kTooLarge;
    return false;
}

bool readPlain(lua_State* L, int index, Reading& r, Plain& out);

// Keys 1..n become items: those met in order are items already, the others
// were kept aside and continue the sequence once sorted; a gap makes the
// table lossy, and a lossy table keeps only its named fields.
void takeSequence(std::vector<std::pair<lua_Integer, Plain>>& kept, Plain& out) {
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(kept.begin(), kept.end(), byKey))
        std::sort(kept.begin(), kept.end(), byKey);
    for (auto& [key, value] : kept) {
        if (out.lossy || key != lua_Integer(out.items.size() + 1)) {
            out.lossy = true;
            break;
        }
        out.items.push_back(std::move(value));
    }
    if (out.lossy) out.items.clear();
}

// Reads the entry whose key and value are on top of the stack; false on failure.
bool readEntry(lua_State* L, Reading& r, Plain& out,
               std::vector<std::pair<lua_Integer, Plain>>& kept) {
    int value = lua_gettop(L);
    bool ok = true;
    if (lua_type(L, -2) == LUA_TSTRING) {
        std::size_t n = 0;
        const char* key = lua_tolstring(L, -2, &n);
        if (!countBytes(r, n)) return false;
        r.path.push_back({key, n, 0});
        out.fields.push_back(Plain::Field{std::string(key, n), Plain()});
        ok = readPlain(L, value, r, out.fields.back().value);
    } else if (lua_isinteger(L, -2) && lua_tointeger(L, -2) >= 1) {
        lua_Integer key = lua_tointeger(L, -2);
        r.path.push_back({nullptr, 0, key});
        bool next = kept.empty() && key == lua_Integer(out.items.size() + 1);
        Plain& slot = next ? out.items.emplace_back() : kept.emplace_back(key, Plain()).second;
        ok = readPlain(L, value, r, slot);
    } else {
        out.lossy = true;
        return true;
    }
    if (ok) r.path.pop_back(); // a failure keeps the path for its text
    return ok;
}

bool readTable(lua_State* L, int index, Reading& r, Plain& out) {
    const void* id = lua_topointer(L, index);
    if (std::find(r.open.begin(), r.open.end(), id) != r.open.end())
        return fail(r, " holds a table that holds it");
    if (r.open.size() >= kMaxOpenTables || !lua_checkstack(L, 4))
        return fail(r, " is nested too deep");
    r.open.push_back(id);
    out = Plain::makeTable();
    out.items.reserve(std::min<std::size_t>(lua_rawlen(L, index), kMaxValues));
    std::vector<std::pair<lua_Integer, Plain>> kept;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        if (!readEntry(L, r, out, kept)) {
            lua_pop(L, 2);
            return false;
        }
        lua_pop(L, 1);
    }
    takeSequence(kept, out);
    r.open.pop_back();
    return true;
}

bool readPlain(lua_State* L, int index, Reading& r, Plain& out) {
    if (++r.values > kMaxValues) {
        r.error = kTooLarge;
        return false;
    }
    switch (lua_type(L, index)) {
    case LUA_TNIL: // out is a fresh value: set in place
        return true;
    case LUA_TBOOLEAN:
        out.kind = Plain::Boolean;
        out.boolean = lua_toboolean(L, index);
        return true;
    case LUA_TNUMBER:
        out.kind = Plain::Number;
        out.number = lua_tonumber(L, index);
        return true;
    case LUA_TSTRING: {
        std::size_t n = 0;
        const char* p = lua_tolstring(L, index, &n);
        if (!countBytes(r, n)) return false;
        out.kind = Plain::Text;
        out.text.assign(p, n);
        return true;
    }
    case LUA_TTABLE:
        return readTable(L, index, r, out);
    default: {
        std::string what = " is a ";
        what += lua_typename(L, lua_type(L, index));
        what += ", which cannot be copied";
        return fail(r, what.c_str());
    }
    }
}

// readInPlace: one walk over each table. Its items go to the places made
// for its length (so items out of order or beyond it are left to toPlain),
// its named fields after them; the tables in it wait on the stack and are
// read after it, so that each table's views lie together.
struct InPlace {
    PlainViews& views;
    std::array<const void*, 8> open{}; // the tables being read, outermost first
    std::size_t depth = 0;
    std::size_t most = 0;
    std::size_t values = 0;
    std::size_t bytes = 0;
    std::size_t maxBytes = 0;
};

bool viewTable(lua_State* L, int index, InPlace& r, std::size_t node);

// The key and value on top of the stack into the view at `slot`; a table
// value moves under the key, to wait there.
bool viewEntry(lua_State* L, InPlace& r, std::size_t slot, int& waiting) {
    PlainView& v = r.views[slot];
    std::size_t n = 0;
    switch (lua_type(L, -1)) {
    case LUA_TBOOLEAN:
        v.kind = Plain::Boolean;
        v.boolean = lua_toboolean(L, -1);
        break;
    case LUA_TNUMBER:
        v.kind = Plain::Number;
        v.number = lua_tonumber(L, -1);
        break;
    case LUA_TSTRING: {
        const char* p = lua_tolstring(L, -1, &n);
        v.kind = Plain::Text;
        v.text = std::string_view(p, n);
        r.bytes += n;
        break;
    }
    case LUA_TTABLE:
        if (!lua_checkstack(L, 2)) return false;
        v.kind = Plain::Table;
        lua_insert(L, -2);
        ++waiting;
        return true;
    default:
        return false; // toPlain's fault
    }
    lua_pop(L, 1);
    return true;
}

bool viewTable(lua_State* L, int index, InPlace& r, std::size_t node) {
    const void* id = lua_topointer(L, index);
    auto open = r.open.begin() + std::ptrdiff_t(r.depth);
    if (r.depth >= r.most || std::find(r.open.begin(), open, id) != open || !lua_checkstack(L, 4))
        return false; // deep, or holding itself: toPlain's fault or its nesting
    std::size_t length = lua_rawlen(L, index);
    if (length > kMaxValues) return false;
    std::size_t first = r.views.size();
    r.views.resize(first + length);
    int top = lua_gettop(L), waiting = 0;
    std::size_t items = 0;
    bool ok = true;
    lua_pushnil(L);
    while (ok && lua_next(L, index)) {
        std::size_t slot = 0;
        int isInteger = 0;
        if (lua_type(L, -2) == LUA_TSTRING) {
            std::size_t n = 0;
            const char* p = lua_tolstring(L, -2, &n);
            slot = r.views.size();
            r.views.emplace_back().name = std::string_view(p, n);
            r.bytes += n;
        } else if (lua_Integer key = lua_tointegerx(L, -2, &isInteger);
                   isInteger && key == lua_Integer(items) + 1 && items < length) {
            slot = first + items++;
        } else {
            ok = false; // sorted into the items by toPlain, or dropping them
        }
        ok = ok && ++r.values <= kMaxValues && viewEntry(L, r, slot, waiting) &&
             r.bytes <= r.maxBytes;
        // The values of a table that waits take the place of its key in its view.
        if (ok && r.views[slot].kind == Plain::Table)
            r.views[slot].first = std::uint32_t(top + waiting);
    }
    ok = ok && items == length;
    if (ok) {
        PlainView& v = r.views[node];
        v.kind = Plain::Table;
        v.first = std::uint32_t(first);
        v.items = std::uint32_t(length);
        v.fields = std::uint32_t(r.views.size() - first - length);
        r.open[r.depth++] = id;
        std::size_t end = r.views.size();
        for (std::size_t slot = first; ok && slot < end; ++slot)
            if (r.views[slot].kind == Plain::Table)
                ok = viewTable(L, int(r.views[slot].first), r, slot);
        --r.depth;
    }
    lua_settop(L, top);
    return ok;
}

void viewPlainAt(const Plain& p, PlainViews& views, std::size_t node) {
    PlainView& v = views[node];
    v.kind = p.kind;
    v.boolean = p.boolean;
    v.number = p.number;
    v.text = p.text;
    if (p.kind != Plain::Table) return;
    std::size_t first = views.size();
    v.first = std::uint32_t(first);
    v.items = std::uint32_t(p.items.size());
    v.fields = std::uint32_t(p.fields.size());
    views.resize(first + p.items.size() + p.fields.size());
    for (std::size_t i = 0; i < p.items.size(); ++i) viewPlainAt(p.items[i], views, first + i);
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
        std::size_t slot = first + p.items.size() + i;
        views[slot].name = p.fields[i].name;
        viewPlainAt(p.fields[i].value, views, slot);
    }
}

int readRoutine(lua_State* L) {
    return guarded(L, [L] {
        auto* out = static_cast<Plain*>(lua_touserdata(L, 2));
        auto* r = static_cast<Reading*>(lua_touserdata(L, 3));
        lua_pushboolean(L, readPlain(L, 1, *r, *out));
        return 1;
    });
}

} // namespace

void Call::pushPlain(const Plain& value) {
    if (!state) {
        luaL_checkstack(lua, 1, nullptr);
        lua_pushnil(lua);
    } else {
        Converting converting(*state);
        kw::script::pushPlain(lua, value, 0);
    }
    ++results;
}

Value Engine::toValue(const Plain& plain) {
    switch (plain.kind) {
    case Plain::Nil:
        return {};
    case Plain::Boolean:
        return Value::fromBool(plain.boolean);
    case Plain::Number:
        return Value(plain.number);
    case Plain::Text:
        return Value(plain.text);
    default:
        break;
    }
    lua_State* L = thread();
    luaL_checkstack(L, 2, nullptr);
    lua_pushcfunction(L, buildRoutine);
    lua_pushlightuserdata(L, const_cast<Plain*>(&plain));
    Converting converting(*state);
    std::string error;
    if (!protectedCall(1, 1, error)) return {};
    Value v = read(-1);
    lua_pop(L, 1);
    return v;
}

bool Engine::readInPlace(const Value& value, PlainViews& views, int depth) {
    assert(depth >= 1 && depth <= 8 && "readInPlace reads at most 8 levels");
    if (value.kind != Value::Table) return false;
    lua_State* L = thread();
    if (!lua_checkstack(L, 1)) return false;
    pushRefValue(L, *state, value.ref);
    views.clear();
    views.emplace_back();
    InPlace r{views};
    r.most = std::size_t(depth);
    r.maxBytes = state->memoryLimit;
    r.values = 1;
    bool read = lua_istable(L, -1) && viewTable(L, lua_gettop(L), r, 0);
    lua_pop(L, 1);
    return read;
}

void Engine::viewPlain(const Plain& plain, PlainViews& views) {
    views.clear();
    views.emplace_back();
    viewPlainAt(plain, views, 0);
}

bool Engine::toPlain(const Value& value, Plain& out, std::string& error) {
    switch (value.kind) {
    case Value::Nil:
        out = Plain();
        return true;
    case Value::Boolean:
        out = Plain::fromBool(value.boolean);
        return true;
    case Value::Number:
        out = Plain::fromNumber(value.number);
        return true;
    case Value::Text:
        out = Plain(value.str);
        return true;
    case Value::Table:
        break;
    default:
        error = "the value is a function, which cannot be copied";
        return false;
    }
    lua_State* L = thread();
    luaL_checkstack(L, 4, nullptr);
    Reading r;
    r.maxBytes = state->memoryLimit;
    Plain result;
    lua_pushcfunction(L, readRoutine);
    pushRefValue(L, *state, value.ref);
    lua_pushlightuserdata(L, &result);
    lua_pushlightuserdata(L, &r);
    Converting converting(*state);
    bool read = protectedCall(3, 1, error);
    if (read) {
        read = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (!read) error = std::move(r.error);
    }
    out = read ? std::move(result) : Plain();
    return read;
}

} // namespace kw::script
