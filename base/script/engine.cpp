// The engine's state: construction of the sandboxed Lua state with its
// counting allocator, the instruction budget, protected calls, running chunks,
// sandbox environments and the scripts' print.
#include "base/script/engine.hpp"

#include "base/script/internal.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kw::script {
namespace detail {

RunningThread::~RunningThread() {
    s_.running = previous_;
    if (s_.nesting > 0 && s_.count > s_.limit) armStop(previous_);
}

void chargeQuietly(EngineState& s, std::int64_t steps) {
    bool under = s.count <= s.limit;
    s.count += steps;
    if (under && s.count > s.limit && s.running) armStop(s.running);
}

void charge(lua_State* L, std::int64_t steps) {
    EngineState& s = *stateOf(L);
    if (s.nesting == 0) return;
    s.count += steps;
    if (s.count > s.limit) {
        armStop(L);
        luaL_error(L, "%s", kBudgetText);
    }
}

std::int64_t monotonicNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Every kHookStep instructions of any thread, or every instruction once the
// budget is spent, so that a script that catches the error cannot go on. The
// first hook of an outermost call starts its wall clock: a call shorter than
// one step (most handlers) never reads the clock, and one that runs away is
// stopped at most a step later than a clock read at its start would.
void countHook(lua_State* L, lua_Debug*) {
    EngineState& s = *stateOf(L);
    int step = lua_gethookcount(L);
    s.count += step;
    if (s.count <= s.limit) {
        std::int64_t now = monotonicNanoseconds();
        if (s.deadline == kNoDeadline)
            s.deadline = now + s.wallLimit;
        else if (now > s.deadline)
            s.count = s.limit + 1;
    }
    if (s.count > s.limit) {
        if (step != 1) armStop(L);
        luaL_error(L, "%s", kBudgetText);
    }
    if (step != kHookStep) lua_sethook(L, countHook, LUA_MASKCOUNT, kHookStep);
}

} // namespace detail

namespace {

using namespace detail;

// Counts the bytes of the state. While scripts run, growth past the cap fails
// (Lua raises "not enough memory"), and allocated bytes are charged to the
// budget, so that copying large texts over and over ends like a long loop.
void* allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
    auto& s = *static_cast<EngineState*>(ud);
    std::size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        s.memoryUsed -= old;
        return nullptr;
    }
    if (newSize > old && s.nesting > 0) {
        std::size_t grow = newSize - old;
        if (s.memoryUsed > s.memoryLimit || grow > s.memoryLimit - s.memoryUsed) {
            chargeQuietly(s, static_cast<std::int64_t>(s.memoryUsed / kBytesPerStep));
            return nullptr; // Lua collects all garbage and tries once more
        }
        if (!s.converting) chargeQuietly(s, static_cast<std::int64_t>(grow / kBytesPerStep));
    }
    void* p = std::realloc(block, newSize);
    if (p) s.memoryUsed = s.memoryUsed - old + newSize;
    return p;
}

int panic(lua_State* L) {
    const char* m = lua_tostring(L, -1);
    std::fprintf(stderr, "script: unprotected error: %s\n", m ? m : "?");
    return 0; // Lua aborts
}

int freeNative(lua_State* L) {
    auto* box = static_cast<Native**>(lua_touserdata(L, 1));
    if (box && *box) {
        Native* f = *box;
        *box = nullptr;
        delete f;
    }
    return 0;
}

// Message handler of every protected call: the message and the traceback.
int messageHandler(lua_State* L) {
    const char* m = lua_tostring(L, 1); // a number becomes its text
    luaL_traceback(L, L, m ? m : "error", 1);
    return 1;
}

void openLibraries(lua_State* L) {
    static const luaL_Reg libs[] = {{"_G", luaopen_base},     {"string", luaopen_string},
                                    {"table", luaopen_table}, {"math", luaopen_math},
                                    {"utf8", luaopen_utf8},   {"coroutine", luaopen_coroutine}};
    for (const luaL_Reg& lib : libs) luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 6);
}

void lockStringMetatable(lua_State* L) {
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);
}

constexpr const char* kBaseNames[] = {
    "assert", "error",  "ipairs",   "next",         "pairs",       "pcall",
    "xpcall", "select", "tostring", "tonumber",     "type",        "rawequal",
    "rawget", "rawset", "rawlen",   "setmetatable", "getmetatable"};
constexpr const char* kLibraryNames[] = {"string", "table", "math", "utf8", "coroutine"};

// A shallow copy of the global library table `name`, on top of the stack.
void copyLibrary(lua_State* L, const char* name) {
    lua_newtable(L);
    lua_getglobal(L, name);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
}

} // namespace

Engine::Engine(const Limits& limits)
    : state(std::make_shared<EngineState>()), budget(limits.budget) {
    EngineState& s = *state;
    s.self = state;
    s.memoryLimit = limits.memory;
    s.wallLimit = limits.milliseconds * 1'000'000;
    lua_State* L = lua_newstate(allocate, &s);
    if (!L) std::abort();
    s.lua = L;
    s.running = L;
    s.engine = this;
    *static_cast<EngineState**>(lua_getextraspace(L)) = &s;
    lua_atpanic(L, panic);
    openLibraries(L);
    lockStringMetatable(L);
    luaL_newmetatable(L, kNativeMeta);
    lua_pushcfunction(L, freeNative);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    installSandbox(L);
    installPatterns(L);
    lua_sethook(L, countHook, LUA_MASKCOUNT, kHookStep);
}

Engine::~Engine() {
    EngineState& s = *state;
    s.closed = true;
    lua_close(s.lua);
    s.lua = nullptr;
    s.running = nullptr;
    s.engine = nullptr;
    state.reset();
}

lua_State* Engine::thread() const { return state->running; }

std::int64_t Engine::memoryInUse() const {
    lua_State* L = state->lua;
    return std::int64_t(lua_gc(L, LUA_GCCOUNT)) * 1024 + lua_gc(L, LUA_GCCOUNTB);
}

bool Engine::protectedCall(int args, int results, std::string& error) {
    lua_State* L = state->running;
    int f = lua_gettop(L) - args;
    if (!lua_checkstack(L, 1)) {
        lua_pop(L, args + 1);
        error = "stack overflow";
        return false;
    }
    lua_pushcfunction(L, messageHandler);
    lua_insert(L, f);
    bool ok = protectedCallAt(f, args, results, error);
    lua_remove(L, f);
    return ok;
}

// The function lies above the message handler at `handler` and under `args`
// arguments at the top.
bool Engine::protectedCallAt(int handler, int args, int results, std::string& error) {
    EngineState& s = *state;
    lua_State* L = s.running;
    if (s.nesting == 0) {
        s.count = 0;
        s.limit = budget;
        s.deadline = kNoDeadline;
        if (lua_gethookcount(L) != kHookStep) lua_sethook(L, countHook, LUA_MASKCOUNT, kHookStep);
    }
    ++s.nesting;
    int status = lua_pcall(L, args, results, handler);
    --s.nesting;
    if (status != LUA_OK) {
        std::size_t n = 0;
        const char* m = lua_tolstring(L, -1, &n);
        error = m ? std::string(m, n) : std::string("error");
        lua_pop(L, 1);
    }
    return status == LUA_OK;
}

// Room for the message handler and the arguments, and above them for each
// call's function and copies, is made once: a call leaves the stack as it
// found it, so the room stays.
SharedArguments::SharedArguments(Engine& engine, const std::vector<Value>& args)
    : engine_(engine), lua_(engine.state->running), count_(int(args.size())) {
    base_ = lua_gettop(lua_) + 1;
    if (args.size() > 200000 || !lua_checkstack(lua_, 2 * count_ + 2)) {
        count_ = -1;
        return;
    }
    lua_pushcfunction(lua_, messageHandler);
    for (const Value& v : args) pushValue(lua_, *engine.state, v);
}

SharedArguments::SharedArguments(Engine& engine, int pushed)
    : engine_(engine), lua_(engine.state->running), count_(pushed) {
    assert(pushed >= 0 && pushed <= lua_gettop(lua_) && "fewer values pushed than shared");
    base_ = lua_gettop(lua_) - pushed + 1;
    if (!lua_checkstack(lua_, count_ + 2)) {
        count_ = -1;
        return;
    }
    lua_pushcfunction(lua_, messageHandler);
    lua_insert(lua_, base_);
}

SharedArguments::~SharedArguments() { lua_settop(lua_, base_ - 1); }

bool SharedArguments::call(const Ref& function, std::string& error) {
    assert(engine_.state->running == lua_ && "shared arguments belong to the running thread");
    if (count_ < 0) {
        error = "too many arguments";
        return false;
    }
    assert(lua_gettop(lua_) == base_ + count_ && "shared arguments under other values");
    bool ours = function.belongsTo(engine_.state.get());
    if (!ours || lua_rawgeti(lua_, LUA_REGISTRYINDEX, function.slot()->index) != LUA_TFUNCTION) {
        if (ours) lua_pop(lua_, 1);
        error = "not a function";
        return false;
    }
    for (int i = 1; i <= count_; ++i) lua_pushvalue(lua_, base_ + i);
    return engine_.protectedCallAt(base_, count_, 0, error);
}

bool Engine::run(const Ref& environment, std::string_view source, const std::string& name,
                 std::string& error) {
    lua_State* L = thread();
    std::string chunk = "=" + name;
    if (luaL_loadbufferx(L, source.data(), source.size(), chunk.c_str(), "t") != LUA_OK) {
        const char* m = lua_tostring(L, -1);
        error = m ? m : "the script does not compile";
        lua_pop(L, 1);
        return false;
    }
    pushRefValue(L, *state, environment);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        error = "a script needs an environment";
        return false;
    }
    lua_setupvalue(L, -2, 1);
    return protectedCall(0, 0, error);
}

Ref Engine::newEnvironment() {
    lua_State* L = thread();
    luaL_checkstack(L, 6, nullptr);
    lua_createtable(L, 0, 24);
    for (const char* name : kBaseNames) {
        lua_getglobal(L, name);
        lua_setfield(L, -2, name); // a fresh table: the same as a raw set
    }
    for (const char* name : kLibraryNames) {
        copyLibrary(L, name);
        lua_setfield(L, -2, name);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "_G");
    Ref environment = ref(-1);
    lua_pop(L, 1);
    setFunction(environment, "print", [this](Call& c) { print(c); });
    return environment;
}

// Arguments joined by tabs; tables and functions by their type name.
void Engine::print(Call& c) {
    lua_State* L = c.lua;
    int n = c.count();
    std::size_t length = n > 0 ? std::size_t(n - 1) : 0;
    for (int i = 1; i <= n; ++i) length += lua_type(L, i) == LUA_TSTRING ? lua_rawlen(L, i) : 24;
    if (length > state->memoryLimit) return c.fail("the line is too long to print");
    charge(L, std::int64_t(length / kBytesPerStep));
    std::string line;
    line.reserve(length);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) line += '\t';
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            line += "nil";
            break;
        case LUA_TTABLE:
            line += "table";
            break;
        case LUA_TFUNCTION:
            line += "function";
            break;
        case LUA_TSTRING: {
            std::size_t size = 0;
            const char* p = lua_tolstring(L, i, &size);
            line.append(p, size);
            break;
        }
        default:
            line += readValue(L, *state, i).text();
        }
    }
    if (printSink) printSink(line);
}

} // namespace kw::script
