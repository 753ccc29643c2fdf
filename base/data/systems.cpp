// Reading and checking of the game-system definitions ("KWMS", version 1),
// and the lookups by message number and name.
#include "base/data/systems.hpp"

#include "base/hash.hpp"

#include <cstring>
#include <unordered_set>

namespace kw::data {

std::string_view kindName(std::uint8_t kind) {
    static constexpr std::string_view names[] = {"u8",   "u16", "u32", "u64",     "i8",
                                                 "i16",  "i32", "i64", "varuint", "varint",
                                                 "bool", "f32", "str", "bytes"};
    return kind < std::size(names) ? names[kind] : std::string_view();
}

namespace {

bool failWith(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// A field list in the making: the names met so far (views into the
// definition's bytes) and the header bits handed out.
struct FieldList {
    Systems::Type& record;
    std::size_t typeLimit;
    std::unordered_set<std::string_view, NameHash> names;
    std::int32_t headerBits = 0;
};

bool checkCondition(const Systems::Field& field, const Systems::Field& on, unsigned bit) {
    bool integer = on.kind <= VarInt;
    return integer && !on.list && !on.optional && on.condField < 0 && bit < kindWidth(on.kind) &&
           !field.optional;
}

// Field entry: text name, u8 kind, [LEB128 type index when kind 14], u8 flags
// (bit 0 list, bit 1 optional), u8 condition c (field c - 1 of this list, 0
// for none), [u8 bit number when c != 0], LEB128 reserved.
bool readField(Reader& in, FieldList& list, std::string& error) {
    const std::string& r = list.record.name;
    Systems::Field f;
    std::string_view name = in.readTextView();
    f.kind = in.readU8();
    if (f.kind > Declared)
        return failWith(error, "a field of " + quoted(r) + " has an unknown type");
    std::string field = "field " + quoted(name) + " of " + quoted(r);
    if (f.kind == Declared) {
        std::uint64_t index = in.readLeb128();
        if (index >= list.typeLimit)
            return failWith(error, field + " names a type not declared before it");
        f.type = static_cast<std::uint32_t>(index);
    }
    std::uint8_t flags = in.readU8();
    f.list = flags & 1;
    f.optional = flags & 2;
    if (std::uint8_t c = in.readU8()) {
        unsigned bit = in.readU8();
        std::size_t on = c - 1u;
        if (on >= list.record.fields.size())
            return failWith(error, field + " depends on a field after it");
        if (!checkCondition(f, list.record.fields[on], bit))
            return failWith(error, field + " has a bad condition");
        f.condField = static_cast<std::int32_t>(on);
        f.condBit = bit;
    }
    in.readLeb128();
    if (name.empty()) return failWith(error, "a field of " + quoted(r) + " has no name");
    if (!list.names.insert(name).second) return failWith(error, field + " is declared twice");
    if (f.condField < 0 && (f.optional || (f.kind == Bool && !f.list))) {
        f.hasHeaderBit = true;
        f.headerBit = list.headerBits++;
    }
    f.name = name;
    list.record.fields.push_back(std::move(f));
    return true;
}

} // namespace

// Field list: count F, then F field entries. A failure without a text of its
// own leaves error empty; the caller words it.
bool Systems::parseFields(Reader& in, Type& record, std::size_t typeLimit, std::string& error) {
    FieldList list{record, typeLimit, {}};
    std::uint64_t count = in.readVarint();
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i)
        if (!readField(in, list, error)) return false;
    record.headerBytes = (list.headerBits + 7) / 8;
    return !in.failed();
}

// Type entry: u8 kind, text name; alias and enum: u8 base kind; enum: count
// n and n value names; record: a field list.
bool Systems::parseTypes(Reader& in, std::string& error) {
    std::uint64_t count = in.readVarint();
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        Type t;
        t.kind = in.readU8();
        t.name = in.readText();
        if (t.kind == Record) {
            if (!parseFields(in, t, types_.size(), error))
                return error.empty() ? failWith(error, "the definition is cut short") : false;
        } else if (t.kind > Record) {
            return failWith(error, "a type of an unknown kind");
        } else {
            t.base = in.readU8();
            if (t.base > I64)
                return failWith(error, quoted(t.name) + " is not over a fixed integer");
            if (t.kind == Enum) {
                std::uint64_t n = in.readVarint();
                for (std::uint64_t j = 0; j < n && !in.failed(); ++j) {
                    t.names.push_back(in.readText());
                    if (in.failed()) t.names.pop_back();
                }
                unsigned width = kindWidth(t.base);
                if (t.names.empty() || (width < 64 && t.names.size() > (std::uint64_t(1) << width)))
                    return failWith(error, "enum " + quoted(t.name) + " does not fit its type");
            }
        }
        types_.push_back(std::move(t));
    }
    return true;
}

// Message entry: LEB128 number, text name, u8 side, a field list.
bool Systems::parseMessages(Reader& in, std::string& error) {
    std::uint64_t count = in.readVarint();
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        Message m;
        std::uint64_t number = in.readLeb128();
        m.name = in.readText();
        m.side = in.readU8();
        std::string what = "message " + quoted(m.name);
        if (number < 0x8000 || number > 0xFFFFFFFF || m.side > Either || m.name.empty())
            return failWith(error, what + " has a bad number or side");
        m.number = static_cast<std::uint32_t>(number);
        m.record.kind = Record;
        m.record.name = m.name;
        if (!parseFields(in, m.record, types_.size(), error))
            return error.empty() ? failWith(error, "the definition is cut short") : false;
        if (byNumber_.count(m.number) || byName_.find(std::string_view(m.name)) != byName_.end())
            return failWith(error, what + " is declared twice");
        auto index = static_cast<std::uint32_t>(messages_.size());
        byNumber_.emplace(m.number, index);
        byName_.emplace(m.name, index);
        messages_.push_back(std::move(m));
    }
    return true;
}

// A record takes no bytes on the wire when it has no header and every field
// is a single, unconditional record that takes none either.
void Systems::markEmptyRecords() {
    emptyRecord_.assign(types_.size(), false);
    for (std::size_t t = 0; t < types_.size(); ++t) {
        const Type& type = types_[t];
        bool empty = type.kind == Record && type.headerBytes == 0;
        for (const Field& f : type.fields)
            empty =
                empty && !f.list && f.condField < 0 && f.kind == Declared && emptyRecord_[f.type];
        emptyRecord_[t] = empty;
    }
}

// File: "KWMS", u16 version 1, count T and T type entries, count M and M
// message entries, nothing after.
bool Systems::parse(ByteView bytes, std::string& error) {
    clear();
    error.clear();
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "KWMS", 4) != 0)
        return failWith(error, "not a definition of the game systems (KWMS)");
    Reader in(bytes.subspan(4));
    if (in.left() < 2 || in.readU16() != 1)
        return failWith(error, "a definition of the game systems of another version");
    bool ok = parseTypes(in, error) && parseMessages(in, error);
    if (ok && in.failed()) ok = failWith(error, "the definition is cut short");
    if (ok && !in.atEnd()) ok = failWith(error, "the definition has bytes after its end");
    if (!ok) {
        clear();
        return false;
    }
    markEmptyRecords();
    identity_ = contentHash(bytes);
    return true;
}

void Systems::clear() {
    types_.clear();
    messages_.clear();
    byNumber_.clear();
    byName_.clear();
    emptyRecord_.clear();
    identity_ = 0;
}

const Systems::Message* Systems::findMessage(std::uint32_t number) const {
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? nullptr : &messages_[it->second];
}

const Systems::Message* Systems::findMessage(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &messages_[it->second];
}

bool Systems::accepts(std::uint32_t number, std::uint8_t side) const {
    const Message* m = findMessage(number);
    return m && (m->side == Either || m->side == side);
}

const std::string* Systems::messageName(std::uint32_t number) const {
    const Message* m = findMessage(number);
    return m ? &m->name : nullptr;
}

} // namespace kw::data
