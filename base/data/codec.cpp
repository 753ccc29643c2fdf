// The game-system message codec: a message's record between its plain form
// (a table of named fields) and its wire form (header bits, then the present
// fields in order), with the error texts that tell a script author what is
// wrong with a value.
#include "base/data/systems.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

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
    case U8:
        return v >= 0 && v <= 255;
    case U16:
        return v >= 0 && v <= 65535;
    case U32:
        return v >= 0 && v <= 4294967295.0;
    case U64:
    case VarUint:
        return v >= 0 && v < two64;
    case I8:
        return v >= -128 && v <= 127;
    case I16:
        return v >= -32768 && v <= 32767;
    case I32:
        return v >= -2147483648.0 && v <= 2147483647.0;
    default:
        return v >= -two63 && v < two63;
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
    case Plain::Nil:
        return "nil";
    case Plain::Boolean:
        return v.boolean ? "true" : "false";
    case Plain::Number: {
        char digits[64];
        char* end;
        if (integral(v.number) && std::fabs(v.number) < 1e15)
            end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(v.number))
                      .ptr;
        else
            end = std::to_chars(digits, digits + sizeof digits, v.number,
                                std::chars_format::general, 6)
                      .ptr;
        return "the number " + std::string(digits, end);
    }
    case Plain::Text:
        if (v.text.size() > 24) return "the text \"" + v.text.substr(0, 24) + "...\"";
        return "the text \"" + v.text + "\"";
    case Plain::Table:
        return "table";
    default:
        return "?";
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

namespace {

// Step 4: every named field of v must name a field of r; slots get the first
// value given for each field. The search starts after the last field found,
// so a table given in field order costs one comparison a field.
bool matchFields(const Systems::Type& r, const Plain& v, Scratch<Slot, 32>& slots,
                 std::string& path, std::string& error) {
    const std::size_t n = r.fields.size();
    std::size_t hint = 0;
    for (const Plain::Field& given : v.fields) {
        std::size_t k = 0;
        while (k < n && r.fields[(hint + k) % n].name != given.name) ++k;
        if (k == n) {
            appendChild(path, given.name);
            return failWith(error, "field '" + path + "' does not exist in " + r.name);
        }
        std::size_t i = (hint + k) % n;
        if (!slots[i].value) slots[i].value = &given.value;
        hint = i + 1;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (slots[i].value && slots[i].value->kind == Plain::Nil) slots[i].value = nullptr;
    return true;
}

// Step 5 for one field: presence, its header bit and its condition value.
bool checkPresence(const Systems::Type& r, std::size_t i, Scratch<Slot, 32>& slots,
                   std::uint8_t* header, std::string& path, std::string& error) {
    using Field = Systems::Field;
    const Field& f = r.fields[i];
    const Plain* fv = slots[i].value;
    bool required = !f.optional;
    if (f.condField >= 0) {
        required = (slots[f.condField].condition >> f.condBit) & 1;
        if (!required && fv) {
            appendChild(path, f.name);
            return failWith(error, "field '" + path + "' is given, but bit " +
                                       std::to_string(f.condBit) + " of '" +
                                       r.fields[f.condField].name + "' is not set");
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
                return failWith(error,
                                fieldPath(path) + "expected a boolean, got " + describe(*fv));
            }
            set = fv->boolean;
        }
        if (set) header[f.headerBit / 8] |= static_cast<std::uint8_t>(1u << (f.headerBit % 8));
    }
    if (fv && fv->kind == Plain::Number && leavesCondition(f))
        slots[i].condition = conditionValue(fv->number);
    return true;
}

} // namespace

bool Systems::encodeRecord(const Type& r, const Plain& v, Bytes& out, std::string& path,
                           std::string& error) const {
    if (path.size() > maxPath) return failWith(error, fieldPath(path) + "nested too deep");
    if (v.kind != Plain::Table)
        return failWith(error,
                        fieldPath(path) + "expected a table of " + r.name + ", got " + describe(v));
    if (!v.items.empty() || v.lossy)
        return failWith(error,
                        fieldPath(path) + "a table of " + r.name + " has only field names as keys");
    Scratch<Slot, 32> slots(r.fields.size());
    if (!matchFields(r, v, slots, path, error)) return false;

    const std::size_t header = out.size(), base = path.size();
    out.resize(header + static_cast<std::size_t>(r.headerBytes), 0);
    for (std::size_t i = 0; i < r.fields.size(); ++i)
        if (!checkPresence(r, i, slots, out.data() + header, path, error)) return false;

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
            return failWith(error, fieldPath(path) + "expected a number (" +
                                       std::string(kindName(kind)) + "), got " + describe(v));
        if (!fits(kind, v.number))
            return failWith(error, fieldPath(path) + describe(v) + " does not fit " +
                                       std::string(kindName(kind)));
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
        for (std::size_t i = 0; i < t.names.size() && i < 12; ++i)
            names += (i ? ", " : "") + t.names[i];
        if (t.names.size() > 12) names += "...";
        return failWith(error, fieldPath(path) + describe(v) + " is not a value of " + t.name +
                                   " (" + names + ")");
    }
    return encodeElement(t.base, 0, Plain::fromNumber(static_cast<double>(index)), out, path,
                         error);
}

// The reader of one decode, how many more records that take no bytes it may
// still make (one per byte of the message and a small allowance: without it a
// short message could demand millions of empty tables, since a list's count
// may reach eight times the bytes after it, in every list, and records of
// empty records nest), and how many more values of any kind.
struct Systems::Decoding {
    Reader& in;
    std::uint64_t emptyLeft;
    std::uint64_t valuesLeft = decodedValueLimit;
};

bool Systems::spendValue(Decoding& d) {
    if (d.valuesLeft == 0) {
        d.in.fail();
        return false;
    }
    --d.valuesLeft;
    return true;
}

bool Systems::spendEmpty(std::uint32_t type, Decoding& d) const {
    if (!emptyRecord_[type]) return true;
    if (d.emptyLeft == 0) {
        d.in.fail();
        return false;
    }
    --d.emptyLeft;
    return true;
}

namespace {

// A little-endian integer of T's width; one load where the machine is
// little-endian.
template <typename T>
inline std::uint64_t readFixed(Reader& in) {
    if constexpr (std::endian::native != std::endian::little) return in.readUnsigned(sizeof(T));
    ByteView b = in.readSpan(sizeof(T));
    if (b.size() != sizeof(T)) return 0;
    T v;
    std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// Field names are short: overlapping loads from both ends compare them
// exactly without a call to memcmp.
template <typename T>
inline T loadAt(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool sameName(const std::string& a, const std::string& b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n > 16) return std::memcmp(p, q, n) == 0;
    if (n >= 8)
        return loadAt<std::uint64_t>(p) == loadAt<std::uint64_t>(q) &&
               loadAt<std::uint64_t>(p + n - 8) == loadAt<std::uint64_t>(q + n - 8);
    if (n >= 4)
        return loadAt<std::uint32_t>(p) == loadAt<std::uint32_t>(q) &&
               loadAt<std::uint32_t>(p + n - 4) == loadAt<std::uint32_t>(q + n - 4);
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// Kept out of line so that the common paths below stay small and inline.
[[gnu::noinline]] void dropTable(Plain& p) {
    p.fields.clear();
    p.items.clear();
}

[[gnu::noinline]] Plain& appendField(Plain& o, const std::string& name) {
    return o.fields.emplace_back(Plain::Field{name, Plain()}).value;
}

// Makes p a fresh value of the kind while keeping its storage: decoding into
// the previous message's value allocates nothing when the shapes repeat. A
// text keeps its bytes and a table its fields and items, for the caller to
// overwrite, reuse or drop.
inline void reshape(Plain& p, std::uint8_t kind) {
    p.kind = kind;
    p.boolean = false;
    p.number = 0;
    p.lossy = false;
    if (kind != Plain::Text && !p.text.empty()) p.text.clear();
    if (kind != Plain::Table && (!p.fields.empty() || !p.items.empty())) dropTable(p);
}

inline void setNumber(Plain& p, double v) {
    reshape(p, Plain::Number);
    p.number = v;
}

// An integer as read: its 64 bits (sign-extended) and whether it is negative.
struct Integer {
    std::uint64_t bits;
    bool negative;
};

// Sets the integer as a number; gives its condition value (0 when negative).
inline std::uint64_t setInteger(Plain& p, Integer v) {
    setNumber(p, v.negative ? static_cast<double>(static_cast<std::int64_t>(v.bits))
                            : static_cast<double>(v.bits));
    return v.negative ? 0 : v.bits;
}

[[gnu::always_inline]] inline Integer readInteger(std::uint8_t kind, Reader& in) {
    std::int64_t s;
    switch (kind) {
    case U8:
        return {in.readU8(), false};
    case U16:
        return {readFixed<std::uint16_t>(in), false};
    case U32:
        return {readFixed<std::uint32_t>(in), false};
    case U64:
        return {readFixed<std::uint64_t>(in), false};
    case VarUint:
        return {in.readLeb128(), false};
    case I8:
        s = static_cast<std::int8_t>(in.readU8());
        break;
    case I16:
        s = static_cast<std::int16_t>(readFixed<std::uint16_t>(in));
        break;
    case I32:
        s = static_cast<std::int32_t>(readFixed<std::uint32_t>(in));
        break;
    case I64:
        s = static_cast<std::int64_t>(readFixed<std::uint64_t>(in));
        break;
    default: {
        std::uint64_t u = in.readLeb128();
        s = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
    }
    }
    return {static_cast<std::uint64_t>(s), s < 0};
}

// The next named field of a table being filled, reusing an old slot.
inline Plain& nextField(Plain& o, std::size_t& used, const std::string& name) {
    if (used < o.fields.size()) {
        Plain::Field& f = o.fields[used++];
        if (!sameName(f.name, name)) f.name = name;
        return f.value;
    }
    ++used;
    return appendField(o, name);
}

} // namespace

bool Systems::decode(std::uint32_t number, std::uint8_t side, Reader& in, Plain& out) const {
    const Message* m = findMessage(number);
    if (!m || (m->side != Either && m->side != side)) return false;
    Decoding d{in, in.left() + emptyAllowance};
    decodeRecord(m->record, d, out, 0);
    if (!in.failed()) return true;
    out = Plain();
    return false;
}

void Systems::decodeRecord(const Type& r, Decoding& d, Plain& o, int depth) const {
    reshape(o, Plain::Table);
    o.items.clear();
    if (depth > maxDepth || r.headerBytes > maxHeaderBytes) {
        d.in.fail();
        return;
    }
    ByteView header = d.in.readSpan(static_cast<std::uint64_t>(r.headerBytes));
    auto bit = [&](std::int32_t b) { return (header[b / 8] >> (b % 8)) & 1; };
    // A condition names an earlier required single integer field, which is
    // always decoded, and recorded, before the fields that test it are read.
    std::uint64_t conditions[condSlots];
    std::size_t used = 0;
    const Field* fields = r.fields.data();
    const std::size_t count = r.fields.size();
    for (std::size_t i = 0; i < count && !d.in.failed(); ++i) {
        const Field& f = fields[i];
        if (f.hasHeaderBit && !f.optional) {
            if (!spendValue(d)) break;
            Plain& value = nextField(o, used, f.name);
            reshape(value, Plain::Boolean);
            value.boolean = bit(f.headerBit);
            continue;
        }
        if (f.optional && !bit(f.headerBit)) continue;
        if (f.condField >= 0 && !((conditions[f.condField] >> f.condBit) & 1)) continue;
        if (!spendValue(d)) break;
        Plain& value = nextField(o, used, f.name);
        if (f.list) {
            decodeList(f, d, value, depth);
        } else if (f.kind <= VarInt) {
            std::uint64_t c = setInteger(value, readInteger(f.kind, d.in));
            if (i < condSlots) conditions[i] = c;
        } else if (f.kind == Declared && types_[f.type].kind == Record) {
            if (spendEmpty(f.type, d)) decodeRecord(types_[f.type], d, value, depth + 1);
        } else {
            decodeElement(f.kind, f.type, d, value, depth + 1);
        }
    }
    o.fields.erase(o.fields.begin() + static_cast<std::ptrdiff_t>(used), o.fields.end());
}

void Systems::decodeList(const Field& f, Decoding& d, Plain& o, int depth) const {
    reshape(o, Plain::Table);
    o.fields.clear();
    const Type* record =
        f.kind == Declared && types_[f.type].kind == Record ? &types_[f.type] : nullptr;
    const bool empty = record && emptyRecord_[f.type];
    std::uint64_t n = d.in.readVarint();
    if ((empty && n > d.emptyLeft) || n > d.valuesLeft) d.in.fail();
    if (d.in.failed()) n = 0;
    // Every element but an empty record takes at least a byte.
    o.items.reserve(static_cast<std::size_t>(empty ? n : std::min<std::uint64_t>(n, d.in.left())));
    std::size_t used = 0;
    for (; used < n && !d.in.failed() && spendValue(d); ++used) {
        Plain& e = used < o.items.size() ? o.items[used] : o.items.emplace_back();
        if (!record)
            decodeElement(f.kind, f.type, d, e, depth + 1);
        else if (spendEmpty(f.type, d))
            decodeRecord(*record, d, e, depth + 1);
    }
    o.items.erase(o.items.begin() + static_cast<std::ptrdiff_t>(std::min(used, o.items.size())),
                  o.items.end());
}

// Decodes one element into o (its old contents are replaced); gives the
// element's condition value (its unsigned value, 0 for negative numbers and
// other kinds).
std::uint64_t Systems::decodeElement(std::uint8_t kind, std::uint32_t type, Decoding& d, Plain& o,
                                     int depth) const {
    if (kind > VarInt) return decodeOther(kind, type, d, o, depth);
    return setInteger(o, readInteger(kind, d.in));
}

// Elements other than integers: bool, f32, texts and declared types.
std::uint64_t Systems::decodeOther(std::uint8_t kind, std::uint32_t type, Decoding& d, Plain& o,
                                   int depth) const {
    Reader& in = d.in;
    switch (kind) {
    case Bool:
        reshape(o, Plain::Boolean);
        o.boolean = in.readU8() != 0;
        return 0;
    case F32:
        setNumber(o,
                  std::bit_cast<float>(static_cast<std::uint32_t>(readFixed<std::uint32_t>(in))));
        return 0;
    case Str:
    case ByteText:
        o.text.assign(in.readTextView());
        reshape(o, Plain::Text);
        return 0;
    default:
        break;
    }
    const Type& t = types_[type];
    if (t.kind == Record) {
        if (spendEmpty(type, d)) decodeRecord(t, d, o, depth);
    } else if (t.kind == Alias) {
        decodeElement(t.base, 0, d, o, depth);
    } else {
        Integer v = readInteger(t.base, in);
        if (in.failed()) return 0;
        if (v.negative || v.bits >= t.names.size()) {
            in.fail();
            return 0;
        }
        const std::string& name = t.names[v.bits];
        if (o.kind != Plain::Text || !sameName(o.text, name)) o.text.assign(name);
        reshape(o, Plain::Text);
    }
    return 0;
}

} // namespace kw::data
