// Strike, line and channel tables for scripts, and script id lists.
#include "app/game_objects.hpp"

#include "base/script/table_writer.hpp"

#include <cmath>

namespace kr::app {

using kw::script::TableWriter;

// Turns strikes, lines and channels into script tables, and a script's list back into ids. Each
// builder fills one TableWriter in order, closes a nested table before its parent goes on, and
// returns what finish() gives. Kind names are looked up by the low three bits, so an unexpected
// kind still yields a name.
std::string_view hitKindName(std::uint8_t kind) {
    static constexpr std::string_view names[8] = {"normal", "critical", "weak", "strong",
                                                  "immune", "miss",     "heal", "status"};
    return names[kind & 7];
}

std::string_view lineKindName(std::int32_t kind) {
    static constexpr std::string_view names[8] = {"say",     "whisper",   "yell", "private",
                                                  "channel", "highlight", "npc",  "creature"};
    // Unsigned before the mask, so a negative kind indexes within the table too: -1 gives 7,
    // "creature", and 8 wraps to "say".
    return names[static_cast<std::uint32_t>(kind) & 7];
}

kw::script::Ref strikeTable(kw::script::Engine& engine, const net::WorldLink::Blow& blow) {
    TableWriter w(engine, 0, 7);
    w.number("caster", blow.caster);
    w.number("move", blow.move);
    w.open("origin", 0, 3);
    w.number("x", blow.x);
    w.number("y", blow.y);
    w.number("z", blow.floor);
    w.close();
    w.number("facing", blow.facing);
    // Read unsigned, so a value that did not fit (-1) shows as 4294967295.
    w.number("ticksBefore", static_cast<std::uint32_t>(blow.ticksBefore));
    w.number("color", blow.color);
    w.open("hits", static_cast<int>(blow.hits.size()), 0);
    // Positions start at 1 and follow the order of the hits without gaps.
    std::int64_t index = 1;
    for (const net::WorldLink::Blow::Hit& hit : blow.hits) {
        w.openAt(index++, 0, 5);
        w.number("target", hit.target);
        w.number("damage", static_cast<double>(static_cast<std::int64_t>(hit.damage)));
        w.text("kind", hitKindName(hit.kind));
        w.number("healthAfter", hit.healthAfter);
        w.boolean("fell", hit.fell);
        w.close();
    }
    w.close();
    return w.finish();
}

kw::script::Ref lineTable(kw::script::Engine& engine, const net::WorldLink::Line& line) {
    TableWriter w(engine, 0, 4);
    // A notice gets no "kind" field at all, just as a line without a position gets no "pos".
    if (!line.notice) w.text("kind", lineKindName(line.kind));
    w.number("channel", line.channel);
    w.number("level", line.level);
    if (line.hasPosition) {
        w.open("pos", 0, 3);
        w.number("x", line.x);
        w.number("y", line.y);
        w.number("z", line.floor);
        w.close();
    }
    return w.finish();
}

kw::script::Ref channelList(kw::script::Engine& engine,
                            std::span<const net::wire::Channel> channels) {
    TableWriter w(engine, static_cast<int>(channels.size()), 0);
    std::int64_t index = 1;
    for (const net::wire::Channel& channel : channels) {
        w.openAt(index++, 0, 2);
        w.number("id", channel.id);
        w.text("name", channel.name);
        w.close();
    }
    return w.finish();
}

// Accepted ids are appended to what `out` already holds, so a refusal midway leaves the earlier
// ones there: 5 then 70000 returns false with 5 added. An empty table returns true and adds
// nothing.
bool idList(const kw::Plain& value, std::vector<std::uint16_t>& out) {
    if (value.kind != kw::Plain::Table) return false;
    for (const kw::Plain& item : value.items) {
        // The comparisons are false for NaN, so it is refused too.
        if (item.kind != kw::Plain::Number || !(item.number >= 1.0 && item.number <= 65535.0))
            return false;
        // The range check above makes the value fit 16 bits; a fraction is dropped, so 7.9 becomes
        // 7, while 0.5 and 65535.5 were refused.
        out.push_back(static_cast<std::uint16_t>(std::trunc(item.number)));
    }
    return true;
}

} // namespace kr::app
