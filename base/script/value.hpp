// Script values as native code holds them: `Ref`, a shared reference that keeps
// one script value (a table or a function) alive in the registry of its engine,
// and `Value`, a snapshot of one script value that native code can keep, copy
// and hand back to scripts.
#pragma once

#include "base/script/integer.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kw::script {

struct EngineState;

class Ref {
  public:
    // One registry entry. Destroying the last copy of a reference frees the
    // entry, unless the engine has closed in the meantime.
    struct Slot {
        std::shared_ptr<EngineState> owner;
        std::int32_t index = -2; // -2 not stored yet, -1 the value was nil
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();
    };

    Ref() = default;
    explicit Ref(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

    bool empty() const { return !slot_; }
    explicit operator bool() const { return slot_ != nullptr; }
    const Slot* slot() const { return slot_.get(); }
    // True when the reference lives in the registry of that engine state.
    bool belongsTo(const EngineState* state) const {
        return slot_ && slot_->owner.get() == state && state;
    }

  private:
    std::shared_ptr<Slot> slot_;
};

struct Value {
    enum Kind : std::uint8_t { Nil, Boolean, Number, Text, Table, Function, Other };

    std::uint8_t kind = Nil;
    bool boolean = false;
    double number = 0;
    std::string str;
    Ref ref; // the table or function of kinds 4 and 5

    Value() = default;
    Value(std::int32_t n) : kind(Number), number(n) {}
    Value(double n) : kind(Number), number(n) {}
    Value(std::string s) : kind(Text), str(std::move(s)) {}
    Value(const char* s) : kind(Text), str(s) {}
    // A reference is held as a table, even when it refers to a function:
    // pushing treats kinds 4 and 5 alike.
    Value(Ref r) : kind(Table), ref(std::move(r)) {}
    Value(bool) = delete; // would otherwise become a number; use fromBool

    static Value fromBool(bool b) {
        Value v;
        v.kind = Boolean;
        v.boolean = b;
        return v;
    }

    // Booleans as "true" or "false", numbers as a script prints them
    // ("%lld" when integral below 9e15, else "%.14g"), texts as they are;
    // every other kind as the empty text.
    std::string text() const;
};

// The text of a number by the rules of Value::text, without the locale.
std::string numberText(double n);

} // namespace kw::script
