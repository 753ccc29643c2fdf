// kw::script::TableWriter: builds a fresh table (with tables nested in it)
// straight on the running thread's stack, for native code that makes many
// small tables a frame (event arguments): no Value or reference is made for
// the fields, and each table is made with the room it will need.
#pragma once

#include "base/script/engine.hpp"

#include <cstdint>
#include <string_view>

namespace kw::script {

class TableWriter {
  public:
    // Starts the outermost table.
    TableWriter(Engine& engine, int items, int fields);
    // Pops whatever is still open when the writer was not finished.
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Fields of the innermost open table. Whole numbers below 9e15 are
    // stored as integers, as Values are.
    void number(std::string_view name, double n);
    void text(std::string_view name, std::string_view s);
    void boolean(std::string_view name, bool b);
    void ref(std::string_view name, const Ref& r);
    void numberAt(std::int64_t index, double n);
    void textAt(std::int64_t index, std::string_view s);
    // A table under a name (or a list index) of the innermost open table,
    // open until the matching close.
    void open(std::string_view name, int items, int fields);
    void openAt(std::int64_t index, int items, int fields);
    void close();
    // The outermost table; every nested one must be closed.
    Ref finish();

  private:
    void pushNumber(double n);

    Engine& engine_;
    lua_State* L_;
    int base_; // the stack top before the writer began
    int depth_ = 0;
    bool done_ = false;
};

} // namespace kw::script
