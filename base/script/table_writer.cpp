// The table writer: fields are pushed and set raw on the innermost table,
// nested tables wait on the stack above their key until they are closed;
// a writer with made keys keeps their list under the outermost table.
#include "base/script/table_writer.hpp"

#include "base/script/internal.hpp"

#include <cassert>

namespace kw::script {

using detail::integralBelow;
using detail::kValueIntegers;

// The stack top is noted before anything is pushed, so the outermost table lands at base_ + 1 and
// cutting the stack back to base_ removes all the writer left there.
TableWriter::TableWriter(Engine& engine, int items, int fields)
    : engine_(engine), L_(engine.state->running), base_(lua_gettop(L_)) {
    // Reserved up front because most field methods push their key and value without checking.
    luaL_checkstack(L_, 4, nullptr);
    lua_createtable(L_, items > 0 ? items : 0, fields > 0 ? fields : 0);
}

TableKeys::TableKeys(Engine& engine, std::span<const std::string_view> texts)
    : size_(texts.size()) {
    lua_State* L = engine.state->running;
    luaL_checkstack(L, 2, nullptr);
    lua_createtable(L, int(texts.size()), 0);
    lua_Integer index = 0;
    for (std::string_view text : texts) {
        lua_pushlstring(L, text.data(), text.size());
        // The list counts from 1, so the text at place 0 is stored at index 1; pushKey adds the
        // same 1.
        lua_rawseti(L, -2, ++index);
    }
    list_ = detail::makeRef(L, *engine.state, -1);
    lua_pop(L, 1);
}

// Lays the key list at base_ + 1 and the outermost table above it at base_ + 2, so the field
// methods still find their table on top.
TableWriter::TableWriter(Engine& engine, const TableKeys& keys, int items, int fields)
    : engine_(engine), L_(engine.state->running), base_(lua_gettop(L_)), keyCount_(keys.size()) {
    assert(keys.belongTo(engine) && "table keys made in another engine");
    luaL_checkstack(L_, 5, nullptr);
    detail::pushRefValue(L_, *engine.state, keys.list());
    keys_ = base_ + 1;
    lua_createtable(L_, items > 0 ? items : 0, fields > 0 ? fields : 0);
}

// An unfinished writer drops the key list, half-filled tables and waiting keys in one cut. After
// finish or finishPushed the stack is already as the caller expects and must not be touched.
TableWriter::~TableWriter() {
    if (!done_) lua_settop(L_, base_);
}

// Pushes exactly one value on each path, which the rawset at -3 in the callers depends on.
void TableWriter::pushKey(Key name) {
    if (name.terminated()) {
        lua_pushstring(L_, name.text());
    } else if (name.made()) {
        assert(keys_ != 0 && name.size() < keyCount_ && "a made key the writer does not hold");
        lua_rawgeti(L_, keys_, lua_Integer(name.size()) + 1);
    } else {
        lua_pushlstring(L_, name.text(), name.size());
    }
}

// A whole number such as 2.0 goes in as the integer 2, while 2.5 stays a float.
void TableWriter::pushNumber(double n) {
    long long i = 0;
    if (integralBelow(n, kValueIntegers, i))
        lua_pushinteger(L_, i);
    else
        lua_pushnumber(L_, n);
}

void TableWriter::number(Key name, double n) {
    pushKey(name);
    pushNumber(n);
    // With key and value pushed, the table is at -3. The raw set pops both, leaving the table on
    // top for the next field, and runs no metamethod.
    lua_rawset(L_, -3);
}

void TableWriter::text(Key name, std::string_view s) {
    pushKey(name);
    lua_pushlstring(L_, s.data(), s.size());
    lua_rawset(L_, -3);
}

void TableWriter::madeText(Key name, Key text) {
    pushKey(name);
    pushKey(text);
    lua_rawset(L_, -3);
}

void TableWriter::boolean(Key name, bool b) {
    pushKey(name);
    lua_pushboolean(L_, b);
    lua_rawset(L_, -3);
}

void TableWriter::ref(Key name, const Ref& r) {
    pushKey(name);
    // An empty reference, or one from another engine, arrives as nil, so the field ends up absent.
    detail::pushRefValue(L_, *engine_.state, r);
    lua_rawset(L_, -3);
}

void TableWriter::numberAt(std::int64_t index, double n) {
    pushNumber(n);
    lua_rawseti(L_, -2, index);
}

void TableWriter::textAt(std::int64_t index, std::string_view s) {
    lua_pushlstring(L_, s.data(), s.size());
    lua_rawseti(L_, -2, index);
}

// Leaves parent, key and new table on the stack. The new table is then on top, so field calls fill
// it until close; each level holds two slots, hence the check on each call.
void TableWriter::open(Key name, int items, int fields) {
    luaL_checkstack(L_, 4, nullptr);
    pushKey(name);
    lua_createtable(L_, items > 0 ? items : 0, fields > 0 ? fields : 0);
    ++depth_;
}

void TableWriter::openAt(std::int64_t index, int items, int fields) {
    luaL_checkstack(L_, 4, nullptr);
    // The index waits as an ordinary key, so close works the same for named and indexed tables.
    lua_pushinteger(L_, index);
    lua_createtable(L_, items > 0 ? items : 0, fields > 0 ? fields : 0);
    ++depth_;
}

void TableWriter::close() {
    assert(depth_ > 0 && "a table writer closed more than it opened");
    // Here the finished table is the value, its waiting key lies below it and the parent is at -3;
    // afterwards the parent is on top again.
    lua_rawset(L_, -3);
    --depth_;
}

Ref TableWriter::finish() {
    assert(depth_ == 0 && "a table writer finished with tables open");
    // The reference must exist before the stack is cut, since the stack is what holds the table
    // until then.
    Ref r = detail::makeRef(L_, *engine_.state, -1);
    lua_settop(L_, base_);
    done_ = true;
    return r;
}

void TableWriter::finishPushed() {
    assert(depth_ == 0 && "a table writer finished with tables open");
    // Removing the key list shifts the table down to base_ + 1, so the caller finds exactly one
    // new value.
    if (keys_ != 0) lua_remove(L_, keys_);
    done_ = true;
}

} // namespace kw::script
