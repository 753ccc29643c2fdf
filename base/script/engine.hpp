// The script engine: one Lua 5.4 state prepared for untrusted interface modules
// (a sandbox environment for each module, a locked string metatable, an
// instruction budget for each outermost call and a memory cap), and the
// operations native code uses on script values, references, native functions
// and conversions to and from kw::Plain. Everything here runs on one thread.
#pragma once

#include "base/plain.hpp"
#include "base/script/call.hpp"
#include "base/script/value.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace kw::script {

class Engine;

// One value of a table as Engine::toPlain would copy it, read in place: texts
// view the script's strings (or a Plain's), and a table's values lie in the
// list of views, its items first, then its named fields in the copy's order.
struct PlainView {
    std::uint8_t kind = Plain::Nil;
    bool boolean = false;
    double number = 0;
    std::string_view text;   // of a text
    std::string_view name;   // of a named field; empty for an item
    std::uint32_t first = 0; // of a table: where its values begin
    std::uint32_t items = 0;
    std::uint32_t fields = 0;
};
// A value and everything in it; the first view is the value itself.
using PlainViews = std::vector<PlainView>;

struct Limits {
    std::int64_t budget = 20'000'000;            // instructions of each outermost call
    std::size_t memory = std::size_t(256) << 20; // bytes the state may hold while scripts run
    // A backstop for work the instruction count cannot see (the language
    // comparing long texts): an outermost call that runs longer than this
    // wall-clock time, counted from its first thousand instructions (so that
    // short calls never read the clock), is stopped like one that spent its
    // budget.
    std::int64_t milliseconds = 5'000;
};

// Shared by the engine, its references and its native closures; outlives the
// Lua state while any reference holds it.
struct EngineState {
    lua_State* lua = nullptr; // the main thread; null once closed
    Engine* engine = nullptr; // null once closed
    bool closed = false;
    std::int32_t nesting = 0; // protected calls under way
    std::int64_t count = 0;   // instructions charged to the current outermost call
    std::int64_t limit = 0;   // the budget of the current outermost call
    std::weak_ptr<EngineState> self;

    lua_State* running = nullptr; // the thread whose code runs now
    // Monotonic nanoseconds when the outermost call must end; the least
    // 64-bit value until its first count hook reads the clock.
    std::int64_t deadline = 0;
    std::int64_t wallLimit = 0; // nanoseconds an outermost call may run
    std::size_t memoryUsed = 0;
    std::size_t memoryLimit = 0;
    bool converting = false; // a conversion's own allocations are not charged
};

class Engine {
  public:
    std::function<void(const std::string&)> printSink; // lines of the scripts' print
    std::shared_ptr<EngineState> state;
    const std::int64_t budget;

    explicit Engine(const Limits& limits = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A fresh sandbox environment for one module.
    Ref newEnvironment();
    // Compiles source text (never a precompiled chunk) named `name` and runs
    // it in the environment under the budget.
    bool run(const Ref& environment, std::string_view source, const std::string& name,
             std::string& error);
    // Calls the function lying under `args` arguments on the stack of the
    // running thread; the only way into script code. Errors read: message,
    // line feed, and the standard traceback.
    bool protectedCall(int args, int results, std::string& error);
    std::int64_t memoryInUse() const;

    // Stack-level access on the running thread (the main thread, or the
    // thread of the native call under way).
    Ref ref(int index);
    Value read(int index);
    void push(const Value& value);

    Ref newTable();
    // A table with room made for `items` list items and `fields` named fields,
    // so that filling it never grows it.
    Ref newTable(int items, int fields);
    bool call(const Ref& function, const std::vector<Value>& args, std::string& error,
              Value* result = nullptr);
    Value getPath(const Ref& table, std::string_view path);
    std::int64_t lengthAt(const Ref& table, std::string_view path);
    bool setPath(const Ref& table, std::string_view path, const Value& value, std::string& error);
    // Direct writes are raw: no metamethod of the target runs.
    void set(const Ref& table, std::string_view name, const Value& value);
    void setRef(const Ref& table, std::string_view name, const Ref& value);
    void setAt(const Ref& table, std::int64_t index, const Value& value);
    void setRefAt(const Ref& table, std::int64_t index, const Ref& value);
    void setFunction(const Ref& table, std::string_view name, Native function);

    Value toValue(const Plain& plain);
    bool toPlain(const Value& value, Plain& out, std::string& error);
    // toPlain without the copy, for readers on hot paths: true only when the
    // value is a table that toPlain copies without a fault and the views show
    // the same copy. Everything else is left to toPlain: faults, items that
    // need sorting or are dropped, tables nested more than `depth` deep (at
    // most 8). The views of texts hold until script code runs again.
    bool readInPlace(const Value& value, PlainViews& views, int depth);
    // The views of a copy, for readers that take both.
    static void viewPlain(const Plain& plain, PlainViews& views);

  private:
    friend class SharedArguments;
    bool protectedCallAt(int handler, int args, int results, std::string& error);
    void print(Call& call);
    lua_State* thread() const;
};

// Arguments converted once and kept on the running thread's stack for
// several calls with the same values (an event to many handlers): each call
// copies them instead of converting them again. Made, used and dropped on
// one thread, nested ones innermost first, as the stack requires.
class SharedArguments {
  public:
    SharedArguments(Engine& engine, const std::vector<Value>& args);
    // Takes the top `pushed` values of the running thread as the arguments
    // (values built in place, such as a TableWriter's finishPushed table);
    // they are removed when this is dropped.
    SharedArguments(Engine& engine, int pushed);
    ~SharedArguments();
    SharedArguments(const SharedArguments&) = delete;
    SharedArguments& operator=(const SharedArguments&) = delete;

    // Engine::call of the function with these arguments, without a result.
    // The function is read before any script runs.
    bool call(const Ref& function, std::string& error);

  private:
    Engine& engine_;
    lua_State* lua_;
    int base_ = 0;  // the message handler; the arguments lie above it
    int count_ = 0; // -1 when they did not fit on the stack
};

} // namespace kw::script
