// kw::script::TableWriter: builds a fresh table (with tables nested in it)
// straight on the running thread's stack, for native code that makes many
// small tables a frame (event arguments): no Value or reference is made for
// the fields, and each table is made with the room it will need.
// kw::script::TableKeys: texts made once for writers that fill the same
// fields many times a frame.
#pragma once

#include "base/script/engine.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kw::script {

// Texts interned once and kept alive by the engine, in a list. A writer
// started with them pushes one as a read of that list: the text is neither
// looked up again for every table nor collected and interned anew between
// frames. Callers name them by an enum counting from 0 in the list's order.
class TableKeys {
  public:
    TableKeys() = default;
    TableKeys(Engine& engine, std::span<const std::string_view> texts);
    // True when the texts were made in that engine.
    bool belongTo(const Engine& engine) const { return list_.belongsTo(engine.state.get()); }
    const Ref& list() const { return list_; }
    std::size_t size() const { return size_; }

  private:
    Ref list_;
    std::size_t size_ = 0;
};

class TableWriter {
  public:
    // A field name. A terminated text (a literal, most often) goes through
    // the script engine's cache of C texts, which finds the interned name by
    // its address instead of hashing it again for every table; an enum value
    // names a text of the writer's TableKeys.
    class Key {
      public:
        Key(const char* text) : text_(text), size_(npos) {}
        Key(std::string_view text) : text_(text.data()), size_(text.size()) {}
        Key(const std::string& text) : text_(text.data()), size_(text.size()) {}
        template <class Id>
        requires std::is_enum_v<Id> Key(Id id) : text_(nullptr), size_(std::size_t(id)) {}
        const char* text() const { return text_; }
        bool terminated() const { return size_ == npos; }
        bool made() const { return text_ == nullptr; }
        // The length of a text, or the place of a made one in its list.
        std::size_t size() const { return size_; }

      private:
        static constexpr std::size_t npos = std::string_view::npos;
        const char* text_;
        std::size_t size_;
    };

    // Starts the outermost table.
    TableWriter(Engine& engine, int items, int fields);
    // The same, with made keys for the names (and texts) of its fields; the
    // keys must have been made in this engine.
    TableWriter(Engine& engine, const TableKeys& keys, int items, int fields);
    // Pops whatever is still open when the writer was not finished.
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Fields of the innermost open table. Whole numbers below 9e15 are
    // stored as integers, as Values are.
    void number(Key name, double n);
    void text(Key name, std::string_view s);
    // A made text as the value.
    void madeText(Key name, Key text);
    void boolean(Key name, bool b);
    void ref(Key name, const Ref& r);
    void numberAt(std::int64_t index, double n);
    void textAt(std::int64_t index, std::string_view s);
    // A table under a name (or a list index) of the innermost open table,
    // open until the matching close.
    void open(Key name, int items, int fields);
    void openAt(std::int64_t index, int items, int fields);
    void close();
    // The outermost table; every nested one must be closed.
    Ref finish();
    // The same, left on top of the stack instead of referenced.
    void finishPushed();

  private:
    void pushKey(Key name);
    void pushNumber(double n);

    Engine& engine_;
    lua_State* L_;
    int base_;     // the stack top before the writer began
    int keys_ = 0; // where the list of made keys lies; 0 without one
    std::size_t keyCount_ = 0;
    int depth_ = 0;
    bool done_ = false;
};

} // namespace kw::script
