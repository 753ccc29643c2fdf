// Data tables: the layout check of a "KRDT" file at load, and stored values
// decoded into kw::Plain on each lookup.
#include "base/data/table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kw::data {

namespace {

bool failWith(std::string& error, const char* text) {
    error = text;
    return false;
}

// Room made ahead for at most this many fields: enough for the records of
// real tables, never a count off the file taken at its word.
constexpr std::uint64_t kFieldsAhead = 64;

bool readFields(Reader& in, Plain& out, int depth) {
    std::uint64_t n = in.readVarint();
    // A field takes two bytes at the least (its name's length and a tag).
    out.fields.reserve(std::size_t(std::min({n, in.left() / 2, kFieldsAhead})));
    for (std::uint64_t i = 0; i < n && !in.failed(); ++i) {
        out.fields.push_back(Plain::Field{in.readText(), Plain()});
        if (!readValue(in, out.fields.back().value, depth + 1)) return false;
    }
    n = in.readVarint();
    for (std::uint64_t i = 0; i < n && !in.failed(); ++i) {
        out.items.emplace_back();
        if (!readValue(in, out.items.back(), depth + 1)) return false;
    }
    return true;
}

// Stored value: u8 tag; 0 nil, 1 false, 2 true, 3 zigzag LEB128 integer,
// 4 little-endian double, 5 text, 6 table (count of named fields, each a
// text and a value; count of items, each a value).
bool readTagged(Reader& in, Plain& out, int depth) {
    std::uint8_t tag = in.readU8();
    switch (tag) {
    case 0:
        return true;
    case 1:
    case 2:
        out.kind = Plain::Boolean;
        out.boolean = tag == 2;
        return true;
    case 3: {
        std::uint64_t u = in.readLeb128();
        out.kind = Plain::Number;
        out.number = static_cast<double>(static_cast<std::int64_t>(u >> 1) ^
                                         -static_cast<std::int64_t>(u & 1));
        return true;
    }
    case 4:
        out.kind = Plain::Number;
        out.number = std::bit_cast<double>(in.readU64());
        return true;
    case 5:
        out.kind = Plain::Text;
        out.text = in.readText();
        return true;
    case 6:
        out.kind = Plain::Table;
        return readFields(in, out, depth);
    default:
        return false;
    }
}

} // namespace

bool readValue(Reader& in, Plain& out, int depth) {
    out = Plain();
    if (depth <= maxValueDepth && readTagged(in, out, depth) && !in.failed()) return true;
    out = Plain();
    return false;
}

void Table::reset() {
    bytes_.clear();
    numbered_ = true;
    records_.clear();
    names_.clear();
    map_.clear();
}

// Record heads: form 1 a text name and a LEB128 size, form 0 the size alone;
// sizes 1 to 4294967295. bodyBytes gets their sum, held at most the file size.
bool Table::readHeads(Reader& in, std::uint64_t count, std::uint64_t& bodyBytes,
                      std::string& error) {
    records_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.left())));
    bodyBytes = 0;
    for (std::uint64_t i = 0; i < count && !in.failed(); ++i) {
        if (!numbered_) names_.push_back(in.readText());
        std::uint64_t size = in.readLeb128();
        if (in.failed() || size == 0 || size > UINT32_MAX)
            return failWith(error, "a record of the table is damaged");
        records_.push_back(Place{0, static_cast<std::uint32_t>(size)});
        bodyBytes = std::min<std::uint64_t>(bodyBytes + size, bytes_.size() + 1);
    }
    return true;
}

// Index (form 0): count K, then K entries of a text name and a LEB128
// record number from 1 to N.
bool Table::readIndex(Reader& in, std::string& error) {
    std::uint64_t count = in.readVarint();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (in.failed()) return failWith(error, "the table is cut short or damaged");
        std::string_view name = in.readTextView();
        std::uint64_t number = in.readLeb128();
        if (in.failed() || number == 0 || number > records_.size() ||
            !map_.emplace(std::string(name), static_cast<std::uint32_t>(number - 1)).second)
            return failWith(error, "the names of the table are damaged");
    }
    return true;
}

// File: "KRDT", u8 version 1, u8 form (0 numbered, 1 named), count N, N
// record heads, form 0: the index, then the N bodies back to back, filling
// the rest of the file exactly.
bool Table::parse(Bytes bytes, std::string& error) {
    reset();
    bytes_ = std::move(bytes);
    Reader in(bytes_.data(), bytes_.size());
    bool magic = bytes_.size() >= 4 && std::memcmp(bytes_.data(), "KRDT", 4) == 0;
    in.skip(4);
    std::uint8_t version = in.readU8();
    std::uint8_t form = in.readU8();
    bool ok = magic && version == 1 && form <= 1 ? true : failWith(error, "not a table of data");
    numbered_ = form == 0;
    std::uint64_t bodyBytes = 0;
    ok = ok && readHeads(in, in.readVarint(), bodyBytes, error);
    ok = ok && (!numbered_ || readIndex(in, error));
    for (std::size_t i = 0; ok && !numbered_ && i < names_.size(); ++i)
        if (!map_.emplace(names_[i], static_cast<std::uint32_t>(i)).second)
            ok = failWith(error, "a key of the table is there twice");
    if (ok && (in.failed() || in.left() != bodyBytes || bytes_.size() > UINT32_MAX))
        ok = failWith(error, "the table is cut short or damaged");
    if (!ok) {
        reset();
        return false;
    }
    auto offset = static_cast<std::uint32_t>(in.cursor() - bytes_.data());
    for (Place& p : records_) {
        p.offset = offset;
        offset += p.size;
    }
    return true;
}

bool Table::record(Place place, Plain& out) const {
    if (std::uint64_t(place.offset) + place.size > bytes_.size()) return false;
    Reader in(bytes_.data() + place.offset, place.size);
    Plain value;
    if (!readValue(in, value, 0) || !in.atEnd()) return false;
    out = std::move(value);
    return true;
}

bool Table::at(std::uint64_t number, Plain& out) const {
    if (number == 0 || number > records_.size()) return false;
    return record(records_[number - 1], out);
}

bool Table::find(std::string_view name, Plain& out) const {
    auto it = map_.find(name);
    return it != map_.end() && record(records_[it->second], out);
}

std::vector<std::string_view> Table::names() const {
    std::vector<std::string_view> out;
    if (!numbered_) {
        out.assign(names_.begin(), names_.end());
        return out;
    }
    out.reserve(map_.size());
    for (const auto& [name, index] : map_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace kw::data
