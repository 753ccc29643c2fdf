// The game-system message codec: a message's record between its plain form
// (a table of named fields) and its wire form (header bits, then the present
// fields in order), with the error texts that tell a script author what is
// wrong with a value.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <memory>

#include "base/data/systems.hpp"

namespace kw::data {

namespace {

constexpr double two63 = 9223372036854775808.0;
constexpr double two64 = 18446744073709551616.0;
constexpr std::size_t maxPath = 512;
constexpr int maxDepth = 16;
constexpr std::int32_t maxHeaderBytes = 32;
// Condition bytes name fields 0..254, so condition values need no more slots.
constexpr std::size_t condSlots = 255;
constexpr std::uint64_t emptyAllowance = 256;

bool failWith(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool integral(double v) { return std::isfinite(v) && std::trunc(v) == v; }

bool fits(std::uint8_t kind, double v) {
    if (!integral(v)) return false;
    switch (kind) {
    case U8: return v >= 0 && v <= 255;
    case U16: return v >= 0 && v <= 65535;
    case U32: return v >= 0 && v <= 4294967295.0;
    case U64: case VarUint: return v >= 0 && v < two64;
    case I8: return v >= -128 && v <= 127;
    case I16: return v >= -32768 && v <= 32767;
    case I32: return v >= -2147483648.0 && v <= 2147483647.0;
    default: return v >= -two63 && v < two63;
    }
}

bool isSigned(std::uint8_t kind) { return (kind >= I8 && kind <= I64) || kind == VarInt; }

// A number's condition value: its unsigned 64-bit value, 0 when negative.
std::uint64_t conditionValue(double v) {
    if (!(v > 0)) return 0;
    if (v >= two64) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Writes a number already checked to fit the kind.
void putInteger(std::uint8_t kind, double v, Bytes& out) {
    if (!isSigned(kind)) {
        auto u = static_cast<std::uint64_t>(v);
        return kind == VarUint ? appendVarint(out, u) : appendLE(out, u, kindWidth(kind) / 8);
    }
    auto s = static_cast<std::int64_t>(v);
    auto u = static_cast<std::uint64_t>(s);
    if (kind == VarInt) return appendVarint(out, (u << 1) ^ static_cast<std::uint64_t>(s >> 63));
    appendLE(out, u, kindWidth(kind) / 8);
}

void appendChild(std::string& path, std::string_view name) {
    if (!path.empty()) path += '.';
    path += name;
}

void appendIndex(std::string& path, std::size_t i) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    path += '.';
    path.append(digits, end);
}

const Systems::Field* fieldNamed(const Systems::Type& record, std::string_view name) {
    for (const Systems::Field& f : record.fields)
        if (f.name == name) return &f;
    return nullptr;
}

// A few slots on the stack, more on the heap: the encoder's per-field state
// allocates nothing for ordinary records.
template <typename T, std::size_t N>
class Scratch {
public:
    explicit Scratch(std::size_t n) {
        if (n > N) heap_ = std::make_unique<T[]>(n);
        at_ = heap_ ? heap_.get() : local_;
        std::fill(at_, at_ + n, T{});
    }
    T& operator[](std::size_t i) { return at_[i]; }

private:
    T local_[N];
    std::unique_ptr<T[]> heap_;
    T* at_;
};

struct Slot {
    const Plain* value = nullptr;
    std::uint64_t condition = 0;
};

bool leavesCondition(const Systems::Field& f) {
    return f.kind <= VarInt && !f.list && !f.optional && f.condField < 0;
}

} // namespace

std::string describe(const Plain& v) {
    switch (v.kind) {
    case Plain::Nil: return "nil";
    case Plain::Boolean: return v.boolean ? "true" : "false";
    case Plain::Number: {
        char digits[64];
        char* end;
        if (integral(v.number) && std::fabs(v.number) < 1e15)
            end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(v.number)).ptr;
        else
            end = std::to_chars(digits, digits + sizeof digits, v.number, std::chars_format::general, 6).ptr;
        return "the number " + std::string(digits, end);
    }
    case Plain::Text:
        if (v.text.size() > 24) return "the text \"" + v.text.substr(0, 24) + "...\"";
        return "the text \"" + v.text + "\"";
    case Plain::Table: return "table";
    default: return "?";
    }
}

std::string fieldPath(std::string_view path) {
    return path.empty() ? std::string() : "field '" + std::string(path) + "': ";
}

bool Systems::encode(std::string_view name, std::uint8_t side, const Plain& value, Bytes& out,
                     std::string& error) const {
    const Message* m = findMessage(name);
    if (!m) return failWith(error, "there is no message '" + std::string(name) + "'");
    if (m->side != Either && m->side != side)
        return failWith(error, m->name + (m->side == Server ? " is sent by the server"
                                                            : " is sent by the client"));
    std::size_t mark = out.size();
    appendVarint(out, m->number);
    std::string path;
    if (!encodeRecord(m->record, value, out, path, error)) {
        out.resize(mark);
        error = m->name + ": " + error;
        return false;
    }
    return true;
}

bool Systems::encodeRecord(const Type& r, const Plain& v, Bytes& out, std::string& path,
                           std::string& error) const {
    if (path.size() > maxPath) return failWith(error, fieldPath(path) + "nested too deep");
    if (v.kind != Plain::Table)
        return failWith(error, fieldPath(path) + "expected a table of " + r.name + ", got " + describe(v));
    if (!v.items.empty() || v.lossy)
        return failWith(error, fieldPath(path) + "a table of " + r.name + " has only field names as keys");
    const std::size_t base = path.size();
    for (const Plain::Field& given : v.fields)
        if (!fieldNamed(r, given.name)) {
            appendChild(path, given.name);
            return failWith(error, "field '" + path + "' does not exist in " + r.name);
        }

    // First pass: presence, header bits and condition values.
    Scratch<Slot, 32> slots(r.fields.size());
    const std::size_t header = out.size();
    out.resize(header + static_cast<std::size_t>(r.headerBytes), 0);
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        const Field& f = r.fields[i];
        const Plain* fv = v.find(f.name);
        if (fv && fv->kind == Plain::Nil) fv = nullptr;
        slots[i].value = fv;
        bool required = !f.optional;
        if (f.condField >= 0) {
            const Field& on = r.fields[f.condField];
            required = (slots[f.condField].condition >> f.condBit) & 1;
            if (!required && fv) {
                appendChild(path, f.name);
                return failWith(error, "field '" + path + "' is given, but bit " +
                                           std::to_string(f.condBit) + " of '" + on.name + "' is not set");
            }
        }
        if (required && !fv) {
            appendChild(path, f.name);
            return failWith(error, "field '" + path + "' is missing");
        }
        if (f.hasHeaderBit) {
            bool set = fv != nullptr;
            if (!f.optional) {
                if (fv->kind != Plain::Boolean) {
                    appendChild(path, f.name);
                    return failWith(error, fieldPath(path) + "expected a boolean, got " + describe(*fv));
                }
                set = fv->boolean;
            }
            if (set) out[header + f.headerBit / 8] |= static_cast<std::uint8_t>(1u << (f.headerBit % 8));
        }
        if (fv && fv->kind == Plain::Number && leavesCondition(f))
            slots[i].condition = conditionValue(fv->number);
    }

    // Second pass: the body.
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        const Field& f = r.fields[i];
        if ((f.hasHeaderBit && !f.optional) || !slots[i].value) continue;
        appendChild(path, f.name);
        if (!encodeList(f, *slots[i].value, out, path, error)) return false;
        path.resize(base);
    }
    return true;
}

bool Systems::encodeList(const Field& f, const Plain& v, Bytes& out, std::string& path,
                         std::string& error) const {
    if (!f.list) return encodeElement(f.kind, f.type, v, out, path, error);
    if (v.kind != Plain::Table)
        return failWith(error, fieldPath(path) + "expected a list, got " + describe(v));
    if (!v.fields.empty() || v.lossy)
        return failWith(error, fieldPath(path) + "expected a list, got a table with names");
    appendVarint(out, v.items.size());
    const std::size_t base = path.size();
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        appendIndex(path, i + 1);
        if (!encodeElement(f.kind, f.type, v.items[i], out, path, error)) return false;
        path.resize(base);
    }
    return true;
}

bool Systems::encodeElement(std::uint8_t kind, std::uint32_t type, const Plain& v, Bytes& out,
                            std::string& path, std::string& error) const {
    if (kind == Declared) {
        const Type& t = types_[type];
        if (t.kind == Record) return encodeRecord(t, v, out, path, error);
        if (t.kind == Enum) return encodeEnum(t, v, out, path, error);
        return encodeElement(t.base, 0, v, out, path, error);
    }
    if (kind <= VarInt) {
        if (v.kind != Plain::Number)
            return failWith(error, fieldPath(path) + "expected a number (" + std::string(kindName(kind)) +
                                       "), got " + describe(v));
        if (!fits(kind, v.number))
            return failWith(error, fieldPath(path) + describe(v) + " does not fit " + std::string(kindName(kind)));
        putInteger(kind, v.number, out);
        return true;
    }
    if (kind == Bool) {
        if (v.kind != Plain::Boolean)
            return failWith(error, fieldPath(path) + "expected a boolean, got " + describe(v));
        appendByte(out, v.boolean ? 1 : 0);
    } else if (kind == F32) {
        if (v.kind != Plain::Number)
            return failWith(error, fieldPath(path) + "expected a number (f32), got " + describe(v));
        appendLE(out, std::bit_cast<std::uint32_t>(static_cast<float>(v.number)), 4);
    } else {
        if (v.kind != Plain::Text)
            return failWith(error, fieldPath(path) + "expected text, got " + describe(v));
        appendText(out, v.text);
    }
    return true;
}

bool Systems::encodeEnum(const Type& t, const Plain& v, Bytes& out, std::string& path,
                         std::string& error) const {
    std::size_t index = t.names.size();
    if (v.kind == Plain::Text) {
        for (std::size_t i = t.names.size(); i-- > 0;)
            if (t.names[i] == v.text) {
                index = i;
                break;
            }
    } else if (v.kind == Plain::Number && integral(v.number) && v.number >= 0 &&
               v.number < static_cast<double>(t.names.size())) {
        index = static_cast<std::size_t>(v.number);
    }
    if (index == t.names.size()) {
        std::string names;
        for (std::size_t i = 0; i < t.names.size() && i < 12; ++i) names += (i ? ", " : "") + t.names[i];
        if (t.names.size() > 12) names += "...";
        return failWith(error, fieldPath(path) + describe(v) + " is not a value of " + t.name + " (" + names + ")");
    }
    return encodeElement(t.base, 0, Plain::fromNumber(static_cast<double>(index)), out, path, error);
}

// The reader of one decode and how many more list elements that take no
// bytes it may still make: one per byte of the message and a small allowance,
// so that a short message cannot demand millions of empty tables (a list's
// count alone may reach eight times the bytes after it, in every list).
struct Systems::Decoding {
    Reader& in;
    std::uint64_t emptyLeft;
};

bool Systems::decode(std::uint32_t number, std::uint8_t side, Reader& in, Plain& out) const {
    const Message* m = findMessage(number);
    if (!m || (m->side != Either && m->side != side)) return false;
    Plain value;
    Decoding d{in, in.left() + emptyAllowance};
    decodeRecord(m->record, d, value, 0);
    if (in.failed()) return false;
    out = std::move(value);
    return true;
}

void Systems::decodeRecord(const Type& r, Decoding& d, Plain& o, int depth) const {
    o.kind = Plain::Table;
    if (depth > maxDepth || r.headerBytes > maxHeaderBytes) {
        d.in.fail();
        return;
    }
    ByteView header = d.in.readSpan(static_cast<std::uint64_t>(r.headerBytes));
    auto bit = [&](std::int32_t b) { return (header[b / 8] >> (b % 8)) & 1; };
    std::uint64_t conditions[condSlots];
    std::fill_n(conditions, std::min(r.fields.size(), condSlots), 0);
    o.fields.reserve(r.fields.size());
    for (std::size_t i = 0; i < r.fields.size() && !d.in.failed(); ++i) {
        const Field& f = r.fields[i];
        if (f.hasHeaderBit && !f.optional) {
            o.fields.push_back(Plain::Field{f.name, Plain::fromBool(bit(f.headerBit))});
            continue;
        }
        if (f.optional && !bit(f.headerBit)) continue;
        if (f.condField >= 0 && !((conditions[f.condField] >> f.condBit) & 1)) continue;
        o.fields.push_back(Plain::Field{f.name, Plain()});
        Plain& value = o.fields.back().value;
        if (f.list) {
            decodeList(f, d, value, depth);
        } else {
            std::uint64_t c = decodeElement(f.kind, f.type, d, value, depth + 1);
            if (i < condSlots) conditions[i] = c;
        }
    }
}

void Systems::decodeList(const Field& f, Decoding& d, Plain& o, int depth) const {
    o.kind = Plain::Table;
    std::uint64_t n = d.in.readVarint();
    if (d.in.failed()) return;
    if (f.kind == Declared && emptyRecord_[f.type]) {
        if (n > d.emptyLeft) {
            d.in.fail();
            return;
        }
        d.emptyLeft -= n;
        o.items.reserve(static_cast<std::size_t>(n));
    } else {
        // Every other element takes at least a byte.
        o.items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, d.in.left())));
    }
    for (std::uint64_t i = 0; i < n && !d.in.failed(); ++i) {
        o.items.emplace_back();
        decodeElement(f.kind, f.type, d, o.items.back(), depth + 1);
    }
}

// Decodes one element into o (a fresh nil value); gives the element's
// condition value (its unsigned value, 0 for negative and non-integers).
std::uint64_t Systems::decodeElement(std::uint8_t kind, std::uint32_t type, Decoding& d, Plain& o,
                                     int depth) const {
    Reader& in = d.in;
    if (kind <= VarInt) {
        std::uint64_t u = kind <= I64 ? in.readUnsigned(kindWidth(kind) / 8) : in.readLeb128();
        o.kind = Plain::Number;
        if (!isSigned(kind)) {
            o.number = static_cast<double>(u);
            return u;
        }
        std::int64_t s;
        if (kind == VarInt) {
            s = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
        } else {
            unsigned shift = 64 - kindWidth(kind);
            s = static_cast<std::int64_t>(u << shift) >> shift;
        }
        o.number = static_cast<double>(s);
        return s < 0 ? 0 : static_cast<std::uint64_t>(s);
    }
    switch (kind) {
    case Bool:
        o.kind = Plain::Boolean;
        o.boolean = in.readU8() != 0;
        return 0;
    case F32:
        o.kind = Plain::Number;
        o.number = std::bit_cast<float>(in.readU32());
        return 0;
    case Str: case ByteText:
        o.kind = Plain::Text;
        o.text.assign(in.readTextView());
        return 0;
    default: break;
    }
    const Type& t = types_[type];
    if (t.kind == Record) {
        decodeRecord(t, d, o, depth);
    } else if (t.kind == Alias) {
        decodeElement(t.base, 0, d, o, depth);
    } else {
        std::uint64_t index = decodeElement(t.base, 0, d, o, depth);
        if (in.failed()) return 0;
        if (o.number < 0 || index >= t.names.size()) {
            in.fail();
            return 0;
        }
        o = Plain(t.names[index]);
    }
    return 0;
}

} // namespace kw::data
