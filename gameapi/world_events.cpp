// The world link's listeners, the held lines and messages and their
// delivery, and the tables of heard lines and strikes.
#include "gameapi/world_events.hpp"

#include "base/script/engine.hpp"
#include "base/script/table_writer.hpp"
#include "gameapi/tables.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kr::script {
namespace {

using kw::script::TableKeys;
using kw::script::TableWriter;

// The names and texts of the strike and line tables, made once per engine:
// a strike reaches every handler many times a second.
// clang-format off
enum class Made : std::uint8_t {
    // Each value is an index into kMade, so both lists must keep the same order. The first value
    // is 0, which puts hitKinds at 18 and lineKinds at 26.
    caster, move, origin, x, y, z, facing, ticksBefore, color, hits,
    target, damage, kind, healthAfter, fell, channel, level, pos,
    hitKinds, // the eight hit kinds, then the eight line kinds
    lineKinds = hitKinds + 8,
};
// "channel" stands here twice, once as a field name and once as a line kind, because the kinds are
// reached by offset and need their own unbroken run. The assertion below checks only the count;
// two swapped names would pass it.
constexpr std::string_view kMade[] = {
    "caster", "move", "origin", "x", "y", "z", "facing", "ticksBefore", "color", "hits",
    "target", "damage", "kind", "healthAfter", "fell", "channel", "level", "pos",
    "normal", "critical", "weak", "strong", "immune", "miss", "heal", "status",
    "say", "whisper", "yell", "private", "channel", "highlight", "npc", "creature"};
// clang-format on
static_assert(std::size(kMade) == std::size_t(Made::lineKinds) + 8);

// The remainder keeps an unknown kind inside the eight names: 9 gives 1, "critical".
Made hitKind(std::uint8_t kind) { return Made(std::uint8_t(Made::hitKinds) + kind % 8); }
Made lineKind(std::int32_t kind) {
    // The unsigned cast comes before the remainder so that a negative kind cannot step back into
    // the hit kinds: -1 becomes 4294967295, whose remainder is 7, "creature".
    return Made(std::uint8_t(Made::lineKinds) + std::uint32_t(kind) % 8);
}

// The top-level fields writeStrike writes, with origin and hits as one each. Both callers size
// their table with it.
constexpr int kStrikeFields = 7;

void writePos(TableWriter& w, std::int32_t x, std::int32_t y, std::int32_t floor) {
    w.number(Made::x, x);
    w.number(Made::y, y);
    w.number(Made::z, floor);
}

// Fills a table the caller has opened and will finish, so raiseStrike and strikeTable give the
// same fields. Each open needs its close before the next outer field, or that field would land in
// the inner table.
void writeStrike(TableWriter& w, const kr::net::WorldLink::Blow& blow) {
    w.number(Made::caster, blow.caster);
    w.number(Made::move, blow.move);
    w.open(Made::origin, 0, 3);
    writePos(w, blow.x, blow.y, blow.floor);
    w.close();
    w.number(Made::facing, blow.facing);
    // Any negative value goes out as 2^32 - 1, the unsigned 32-bit reading of -1.
    w.number(Made::ticksBefore, blow.ticksBefore < 0 ? 4294967295.0 : blow.ticksBefore);
    w.number(Made::color, blow.color);
    w.open(Made::hits, int(blow.hits.size()), 0);
    std::int64_t index = 0;
    for (const auto& h : blow.hits) {
        w.openAt(++index, 0, 5);
        w.number(Made::target, h.target);
        w.number(Made::damage, double(std::int64_t(h.damage)));
        w.madeText(Made::kind, hitKind(h.kind));
        w.number(Made::healthAfter, h.healthAfter);
        w.boolean(Made::fell, h.fell);
        w.close();
    }
    w.close();
}

Value num(double n) { return Value(n); }

// What a held entry keeps, near enough for a bound: the records and the
// texts of every value. The decoder bounds the depth.
std::size_t heldBytes(const kr::net::WorldLink::Line& line) {
    return sizeof line + line.speaker.size() + line.text.size();
}
std::size_t heldBytes(const kw::Plain& value) {
    std::size_t bytes = sizeof value + value.text.size();
    for (const kw::Plain::Field& f : value.fields) bytes += f.name.size() + heldBytes(f.value);
    for (const kw::Plain& item : value.items) bytes += heldBytes(item);
    // The recursion has already counted the Plain inside each field, so only the rest of the
    // field's record is added here.
    return bytes + value.fields.size() * (sizeof(kw::Plain::Field) - sizeof(kw::Plain));
}

// Rounds to whole milliseconds: 0.25 seconds gives "250".
std::string msText(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds * 1000);
    return buffer;
}

} // namespace

// Both host and scene may be null: without a host no event is raised, and without a scene install
// leaves out the map callbacks.
WorldEvents::WorldEvents(Host* host, kr::net::WorldLink& link, MapScene* scene)
    : print([](const std::string& s) { std::fputs(s.c_str(), stdout); }), host_(host), link_(link),
      scene_(scene) {}

void WorldEvents::emit(std::string_view event, const std::vector<Value>& args) {
    if (host_) host_->emit(event, args);
}

const TableKeys& WorldEvents::madeKeys() {
    Engine& e = host_->engine();
    // The keys belong to one engine, so they are made again when the host's engine is another one.
    // Callers must have checked host_.
    if (!keys_.belongTo(e)) keys_ = TableKeys(e, kMade);
    return keys_;
}

Value WorldEvents::lineTable(const kr::net::WorldLink::Line& line) {
    TableWriter w(host_->engine(), madeKeys(), 0, 4);
    // A notice has no kind field, so a script can tell it from a spoken line by the table alone.
    if (!line.notice) w.madeText(Made::kind, lineKind(line.kind));
    w.number(Made::channel, line.channel);
    w.number(Made::level, line.level);
    if (line.hasPosition) {
        w.open(Made::pos, 0, 3);
        writePos(w, line.x, line.y, line.floor);
        w.close();
    }
    return Value(w.finish());
}

Value WorldEvents::strikeTable(const kr::net::WorldLink::Blow& blow) {
    TableWriter w(host_->engine(), madeKeys(), 0, kStrikeFields);
    writeStrike(w, blow);
    return Value(w.finish());
}

// A strike reaches every handler many times a second: its table is built in
// place and shared by all of them, with no reference or Value made.
void WorldEvents::raiseStrike(const kr::net::WorldLink::Blow& blow) {
    {
        // The inner block ends the writer before any handler runs. The finished table stays
        // pushed, and the 1 below tells emitPushed to take that one value.
        TableWriter w(host_->engine(), madeKeys(), 0, kStrikeFields);
        writeStrike(w, blow);
        w.finishPushed();
    }
    host_->emitPushed("strike", 1);
}

void WorldEvents::raiseLine(const kr::net::WorldLink::Line& line) {
    // The test in emit would come too late: lineTable needs the engine while the arguments are
    // still being built. raiseMessage checks first for the same reason.
    if (!host_) return;
    emit("chat.heard", {Value(line.speaker), Value(line.text), num(line.kind),
                        Value::fromBool(line.notice), lineTable(line)});
}

void WorldEvents::raiseMessage(const std::string& name, const kw::Plain& value) {
    if (!host_) return;
    emit("net:" + name, {host_->engine().toValue(value)});
}

void WorldEvents::heard(const kr::net::WorldLink::Line& line) {
    using kr::net::cutText;
    // The cuts apply only to the text kept in recentLines, such as "Guard: halt"; handlers and the
    // held list get the line whole.
    std::string_view text = cutText(line.text, kr::net::speechLineLimit);
    std::string shown;
    if (!line.speaker.empty()) {
        shown = cutText(line.speaker, kr::net::nameLimit);
        shown += ": ";
    }
    shown += text;
    recentLines.push_back(std::move(shown));
    if (recentLines.size() > kRecentLines) recentLines.erase(recentLines.begin());
    // Without a host the line goes to raiseLine, which drops it, so nothing piles up for a game
    // that will never take it.
    if (!host_ || host_->inGame())
        raiseLine(line);
    else
        hold(line);
}

// Past the bounds the newest entries are dropped, not the oldest: the first
// ones are the state the server sends on entry, which modules build on, and
// refusing the rest keeps what is held in order without moving it.
bool WorldEvents::fits(std::size_t count, std::size_t held, std::size_t bytes, std::size_t limit,
                       bool& told, const char* what) {
    // The first entry is taken whatever its size, so held may already exceed limit. The min then
    // makes the room 0 instead of letting the unsigned subtraction wrap to a huge number. With a
    // limit of 100 and 90 held, 10 more bytes fit and 11 do not.
    if (count == 0 || (count < kHeldLimit && bytes <= limit - std::min(held, limit))) return true;
    if (!told)
        print(std::string("net: more ") + what +
              " arrived before the game started than are held; the later ones are dropped\n");
    told = true;
    return false;
}

// Call this only when both held lists have been emptied, or the byte totals no longer match them.
// It also lets the notice about dropped entries be printed again.
void WorldEvents::heldEmptied() {
    heldLineBytes_ = heldMessageBytes_ = 0;
    toldLines_ = toldMessages_ = false;
}

void WorldEvents::hold(const kr::net::WorldLink::Line& line) {
    const std::size_t bytes = heldBytes(line);
    if (!fits(heldLines.size(), heldLineBytes_, bytes, kHeldLineBytes, toldLines_, "chat lines"))
        return;
    heldLines.push_back(line);
    // Added only after the entry is stored, so refused entries take no room.
    heldLineBytes_ += bytes;
}

void WorldEvents::hold(const std::string& name, const kw::Plain& value) {
    const std::size_t bytes =
        sizeof(std::pair<std::string, kw::Plain>) + name.size() + heldBytes(value);
    if (!fits(heldMessages.size(), heldMessageBytes_, bytes, kHeldMessageBytes, toldMessages_,
              "game-system messages"))
        return;
    heldMessages.emplace_back(name, value);
    heldMessageBytes_ += bytes;
}

// The callbacks capture this, so the object must stay at its address for as long as the link or
// the scene may call them.
void WorldEvents::install() {
    kr::net::WorldLink& l = link_;
    l.onLine = [this](const kr::net::WorldLink::Line& line) { heard(line); };
    l.onBridge = [this](std::uint8_t op, const std::string& text) {
        emit("bridge:" + std::to_string(op), {Value(text)});
    };
    l.onSystemMessage = [this](const std::string& name, const kw::Plain& value) {
        if (!host_) return;
        if (host_->inGame())
            raiseMessage(name, value);
        else
            hold(name, value);
    };
    l.onTargetLost = [this] { emit("self.target", {num(0)}); };
    l.onDeath = [this](const std::string& text) { emit("self.death", {Value(text)}); };
    l.onEntity = [this](std::uint32_t id, bool entered) {
        emit(entered ? "entity.enter" : "entity.leave", {num(id)});
    };
    l.onShop = [this](std::string_view kind) { emit("shop." + std::string(kind), {}); };
    l.onTrade = [this](std::string_view kind) { emit("trade." + std::string(kind), {}); };
    l.onParty = [this] { emit("party.change", {}); };
    l.onChannels = [this](const std::vector<std::pair<std::uint16_t, std::string>>& list) {
        // Needed here because the table is built with the engine before emit makes its own test.
        if (!host_) return;
        Engine& e = host_->engine();
        Ref t = e.newTable(int(list.size()), 0);
        for (std::size_t i = 0; i < list.size(); ++i) {
            Ref r = e.newTable(0, 2);
            e.set(r, "id", num(list[i].first));
            e.set(r, "name", Value(list[i].second));
            e.setRefAt(t, std::int64_t(i) + 1, r);
        }
        emit("chat.channels", {Value(t)});
    };
    l.onChannel = [this](std::uint16_t id, const std::string& name, bool opened) {
        emit("chat.channel", {num(id), Value(name), Value::fromBool(opened)});
    };
    l.onPrivate = [this](const std::string& name) { emit("chat.private", {Value(name)}); };
    l.onBlow = [this](const kr::net::WorldLink::Blow& blow) {
        if (host_) raiseStrike(blow);
    };
    l.onDrop = [this](const std::string& reason) {
        print("net: the connection dropped (" + reason +
              "); coming back with the world's ticket\n");
        emit("net.lost", {Value(reason)});
    };
    l.onResumed = [this](double seconds) {
        print("net: back in the world " + msText(seconds) + " ms after the drop\n");
        inWorld = false;
        emit("net.resumed", {num(seconds)});
    };
    l.onSelfLook = [this] {
        const auto& own = link_.ownLook();
        // The new look reaches lookChanged and the walker before the event, so handlers of
        // self.look run with both up to date.
        if (lookChanged) lookChanged(own.look);
        if (scene_) scene_->editWalker([&](auto& w) { w.look = own.look; });
        emit("self.look", {});
    };
    // Set before the scene test below because it copes with a missing scene itself, answering 0.
    l.effectLength = [this](std::uint16_t effect) {
        return scene_ ? scene_->effectSeconds(effect) : 0.0;
    };
    // The callbacks from here on use scene_ without a test, so any new one that needs the scene
    // belongs below this line.
    if (!scene_) return;
    l.onCorrection = [this](int x, int y, int floor) {
        scene_->jumpTo(x, y, std::clamp(floor, 0, 15));
    };
    l.onTeleport = [this](int x, int y, int floor) { scene_->follow(x, y, floor); };
    scene_->onStep = [this](int dx, int dy, int x, int y, int z) {
        link_.sendWalk(dx, dy, x, y, z);
    };
    scene_->mayStep = [this] {
        // With four steps unconfirmed a fifth may start; with five the walker waits until the
        // count falls.
        return link_.state() == kr::net::WorldLink::inWorld && link_.unconfirmedSteps() < 5;
    };
}

void WorldEvents::deliver() {
    if (!host_ || !host_->inGame()) return;
    std::vector<kr::net::WorldLink::Line> lines;
    // The lists are moved out and the totals reset before any handler runs. A handler that leads
    // to another hold or to backFromWorld then changes the members, not the lists being walked.
    // Lines go out before messages, each in order of arrival.
    lines.swap(heldLines);
    std::vector<std::pair<std::string, kw::Plain>> messages;
    messages.swap(heldMessages);
    heldEmptied();
    for (const auto& line : lines) raiseLine(line);
    for (const auto& [name, value] : messages) raiseMessage(name, value);
}

// Held entries are discarded without being raised, so what one stay in the world left behind is
// not delivered in the next.
void WorldEvents::backFromWorld() {
    recentLines.clear();
    heldLines.clear();
    heldMessages.clear();
    heldEmptied();
}

} // namespace kr::script
