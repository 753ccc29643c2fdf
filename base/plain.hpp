// kw::Plain: the self-contained value tree that crosses every boundary of the
// system (messages, data records, JSON, event arguments, script values).
// Compact storage (56 bytes a value, texts up to 22 bytes inline, one block
// per list) keeps large trees such as parsed documents small.
#pragma once

#include "base/plain_list.hpp"
#include "base/plain_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw {

struct Plain {
    enum Kind : std::uint8_t { Nil = 0, Boolean = 1, Number = 2, Text = 3, Table = 4 };
    struct Field;

    std::uint8_t kind = Nil;
    bool boolean = false;
    bool lossy = false; // a conversion from a script table dropped keys
    double number = 0;
    PlainText text;
    PlainList<Field> fields; // named fields of a table, in order of insertion
    PlainList<Plain> items;  // list items of a table; the first is item 1

    Plain() = default;
    explicit Plain(std::string_view t);
    Plain(const Plain&) = default;
    Plain& operator=(const Plain& o);
    Plain(Plain&& o) noexcept;
    Plain& operator=(Plain&& o) noexcept;

    static Plain fromBool(bool b);
    static Plain fromNumber(double n);
    static Plain makeTable();

    // Replaces the value of the first field of that name, or appends a field.
    // Does not change `kind`: the caller makes the value a table first.
    Plain& set(std::string_view name, Plain value);
    // The value of the first field of that name; items are never searched.
    Plain* find(std::string_view name);
    const Plain* find(std::string_view name) const;
};

struct Plain::Field {
    PlainText name;
    Plain value;
};

// Every member is defined here, where Field is complete.
inline Plain::Plain(std::string_view t) : kind(Text), text(t) {}

inline Plain Plain::fromBool(bool b) {
    Plain p;
    p.kind = Boolean;
    p.boolean = b;
    return p;
}
inline Plain Plain::fromNumber(double n) {
    Plain p;
    p.kind = Number;
    p.number = n;
    return p;
}
inline Plain Plain::makeTable() {
    Plain p;
    p.kind = Table;
    return p;
}

// Moves leave the source with an empty text, no fields and no items.
inline Plain::Plain(Plain&& o) noexcept
    : kind(o.kind), boolean(o.boolean), lossy(o.lossy), number(o.number), text(std::move(o.text)),
      fields(std::move(o.fields)), items(std::move(o.items)) {}

// The source is taken whole first, since it may be part of this value.
inline Plain& Plain::operator=(const Plain& o) {
    if (this != &o) *this = Plain(o);
    return *this;
}
inline Plain& Plain::operator=(Plain&& o) noexcept {
    if (this != &o) {
        Plain taken(std::move(o));
        kind = taken.kind;
        boolean = taken.boolean;
        number = taken.number;
        lossy = taken.lossy;
        text = std::move(taken.text);
        fields = std::move(taken.fields);
        items = std::move(taken.items);
    }
    return *this;
}

inline Plain* Plain::find(std::string_view name) {
    for (Field& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}
inline const Plain* Plain::find(std::string_view name) const {
    return const_cast<Plain*>(this)->find(name);
}

inline Plain& Plain::set(std::string_view name, Plain value) {
    if (Plain* v = find(name)) return *v = std::move(value);
    fields.push_back(Field{PlainText(name), std::move(value)});
    return fields.back().value;
}

static_assert(sizeof(Plain) <= 56, "plain values stay compact");

} // namespace kw
