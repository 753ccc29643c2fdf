// The binary writers of the data builder: definitions, stored values and
// data tables, in the forms kw::data::Systems and kw::data::Table read.
#include "tools/databuild/lib/databuild.hpp"

#include <bit>
#include <cmath>

namespace kw::databuild {

namespace {

// Turns parsed definitions and values into bytes, appending front to back with counts and lengths
// ahead of what they measure. writeSystems puts the types before the messages and sends both
// through writeFields; types keep their order, because a field names its type by position.
// writeTable relies on writeValue, which calls itself for nested tables. Nothing is checked here,
// so ranges and unique names are up to the caller.
void writeFields(const std::vector<data::Systems::Field>& fields, Bytes& out) {
    appendVarint(out, fields.size());
    for (const data::Systems::Field& f : fields) {
        appendText(out, f.name);
        appendByte(out, f.kind);
        if (f.kind == data::Declared) appendVarint(out, f.type);
        appendByte(out, static_cast<std::uint8_t>((f.list ? 1 : 0) | (f.optional ? 2 : 0)));
        // No condition, -1, is stored as 0, so field 0 becomes 1 and field 254 becomes 255, the
        // most a byte can hold. The bit follows only when there is a condition.
        appendByte(out, static_cast<std::uint8_t>(f.condField + 1));
        if (f.condField >= 0) appendByte(out, static_cast<std::uint8_t>(f.condBit));
        appendVarint(out, 0);
    }
}

bool storedAsInteger(double v) {
    // The upper bound is exclusive because 2^63 does not fit std::int64_t and casting it would be
    // undefined. NaN fails the first test, as it equals nothing, and infinities fail the range, so
    // both go as doubles.
    return std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0 &&
           !(v == 0 && std::signbit(v));
}

} // namespace

Bytes writeSystems(const std::vector<Type>& types, const std::vector<Message>& messages) {
    Bytes out{'K', 'W', 'M', 'S'};
    appendLE(out, 1, 2);
    appendVarint(out, types.size());
    for (const Type& t : types) {
        appendByte(out, t.kind);
        appendText(out, t.name);
        if (t.kind == data::Systems::Record) {
            writeFields(t.fields, out);
            continue;
        }
        appendByte(out, t.base);
        if (t.kind != data::Systems::Enum) continue;
        appendVarint(out, t.names.size());
        for (const std::string& n : t.names) appendText(out, n);
    }
    appendVarint(out, messages.size());
    for (const Message& m : messages) {
        appendVarint(out, m.number);
        appendText(out, m.name);
        appendByte(out, m.side);
        writeFields(m.record.fields, out);
    }
    return out;
}

// Integral numbers go as zigzag integers (tag 3), others as doubles (tag 4);
// -0 stays a double so that its sign survives.
void writeValue(const Plain& v, Bytes& out) {
    switch (v.kind) {
    case Plain::Boolean:
        appendByte(out, v.boolean ? 2 : 1);
        return;
    case Plain::Number:
        if (storedAsInteger(v.number)) {
            auto s = static_cast<std::int64_t>(v.number);
            appendByte(out, 3);
            // Small negatives stay short this way: 3 becomes 6 and -3 becomes 5, since the shift
            // by 63 gives all ones for a negative and the XOR then flips the doubled value.
            appendVarint(out, (static_cast<std::uint64_t>(s) << 1) ^
                                  static_cast<std::uint64_t>(s >> 63));
        } else {
            appendByte(out, 4);
            appendLE(out, std::bit_cast<std::uint64_t>(v.number), 8);
        }
        return;
    case Plain::Text:
        appendByte(out, 5);
        appendText(out, v.text);
        return;
    case Plain::Table:
        appendByte(out, 6);
        appendVarint(out, v.fields.size());
        for (const Plain::Field& f : v.fields) {
            appendText(out, f.name);
            writeValue(f.value, out);
        }
        appendVarint(out, v.items.size());
        for (const Plain& item : v.items) writeValue(item, out);
        return;
    default:
        appendByte(out, 0);
        return;
    }
}

Bytes writeTable(bool numbered, const std::vector<Record>& records) {
    Bytes out{'K', 'R', 'D', 'T', 1, static_cast<std::uint8_t>(numbered ? 0 : 1)};
    std::vector<Bytes> bodies(records.size());
    // Bodies are built before anything else is appended, because their lengths go ahead of them
    // all.
    for (std::size_t i = 0; i < records.size(); ++i) writeValue(records[i].value, bodies[i]);
    appendVarint(out, records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!numbered) appendText(out, records[i].names.empty() ? "" : records[i].names[0]);
        appendVarint(out, bodies[i].size());
    }
    if (numbered) {
        std::size_t count = 0;
        for (const Record& r : records) count += r.names.size();
        appendVarint(out, count);
        for (std::size_t i = 0; i < records.size(); ++i)
            for (const std::string& name : records[i].names) {
                appendText(out, name);
                // Record numbers start at 1: names a and b on the first record and c on the second
                // give a 1, b 1, c 2.
                appendVarint(out, i + 1);
            }
    }
    for (const Bytes& b : bodies) out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace kw::databuild
