// The kr.data functions: key lookup by number or name, the table lists and
// the pack's identity.
#include "gameapi/data_functions.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kr::script {

namespace {

// Above this magnitude script numbers no longer hold every integer.
constexpr double kExactIntegers = 9007199254740992.0; // 2^53

// The record of a script key; false for a miss (and for a number that names
// no record exactly).
bool lookup(const kw::data::Table& table, const Value& key, kw::Plain& out) {
    // A text is looked up as it stands, even when it spells a number.
    if (key.kind == Value::Text) return table.find(key.str, out);
    double n = key.number;
    // NaN and infinities fail the first test, fractions such as 2.5 the second. What remains
    // converts to an integer exactly.
    if (!(std::fabs(n) <= kExactIntegers) || n != std::trunc(n)) return false;
    auto whole = kw::script::toInteger(n, -std::int64_t(1) << 53, std::int64_t(1) << 53, 0);
    // Rows count from 1. The check comes before the cast because -1 would wrap to a huge unsigned
    // row.
    if (table.numbered()) return whole >= 1 && table.at(std::uint64_t(whole), out);
    // In a named table the number 12 finds the record called "12". The longest key,
    // -9007199254740992, takes 17 characters. to_chars writes no terminator, so the length comes
    // from its end pointer.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    return table.find(std::string_view(digits, std::size_t(end - digits)), out);
}

// The handler holds a reference to the table, so the table must outlive it. A key of the wrong
// kind fails the call, while a key with no record gives an empty value.
void offerTable(Host& host, const kw::data::Table& table, std::string name) {
    std::string keyError = "kr.data." + name + "(key): the key is a number or a text";
    host.offer("data", name, [&table, keyError](Call& c) {
        Value key = c.arg(1);
        if (key.kind != Value::Number && key.kind != Value::Text) return c.fail(keyError);
        kw::Plain record;
        if (lookup(table, key, record))
            c.pushPlain(record);
        else
            c.push(Value());
    });
}

// A missing pack and an unknown table look the same to count and keys, which answer both with an
// empty value.
const kw::data::Table* tableOf(const kw::data::Pack* pack, const Call& c) {
    return pack ? pack->table(c.text(1)) : nullptr;
}

Value textList(kw::script::Engine& engine, const std::vector<std::string_view>& texts) {
    kw::Plain list = kw::Plain::makeTable();
    list.items.reserve(texts.size());
    for (std::string_view t : texts) list.items.emplace_back(std::string(t));
    return engine.toValue(list);
}

} // namespace

void offerData(Host& host, const kw::data::Pack* pack, DataMatch match) {
    if (pack)
        for (std::string_view name : pack->tableNames())
            if (const kw::data::Table* table = pack->table(name))
                offerTable(host, *table, std::string(name));
    kw::script::Engine& engine = host.engine();
    host.offer("data", "count", [pack](Call& c) {
        const kw::data::Table* table = tableOf(pack, c);
        c.push(table ? Value(double(table->count())) : Value());
    });
    host.offer("data", "keys", [&engine, pack](Call& c) {
        const kw::data::Table* table = tableOf(pack, c);
        c.push(table ? textList(engine, table->names()) : Value());
    });
    // Without a pack this still answers with a list, an empty one, so scripts can loop over it
    // unchecked.
    host.offer("data", "tables", [&engine, pack](Call& c) {
        c.push(textList(engine, pack ? pack->tableNames() : std::vector<std::string_view>{}));
    });
    host.offer("data", "hash", [pack](Call& c) {
        if (!pack) return c.push(Value());
        // Sixteen digits and the terminator fit exactly. Leading zeros keep the width fixed: a
        // digest of 255 becomes fourteen zeros and ff.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(pack->digest));
        c.push(Value(std::string(hex)));
    });
    host.offer("data", "matches", [match = std::move(match)](Call& c) {
        // The callback is asked on each call, so the answer can change while the program runs. No
        // callback counts as not known, and only 1 gives true.
        int answer = match ? match() : -1;
        c.push(answer < 0 ? Value() : Value::fromBool(answer == 1));
    });
}

} // namespace kr::script
