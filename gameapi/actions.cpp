// Player actions through the world link's senders: speech, following and
// targeting, using and looking at things, closing windows, game-system
// messages and bridge texts. Checks come first; a refused call sends nothing.
#include "gameapi/tables.hpp"
#include "gameapi/world_calls.hpp"

namespace kr::script::world_calls {

using kw::script::toInteger;

namespace {

// A player argument: a number, or a table's number field id; else 0.
std::uint32_t playerId(WorldContext& c, const Call& call, int i) {
    Value v = call.arg(i);
    double n = v.number;
    bool table = v.kind == Value::Table && !v.ref.empty();
    if (table && !numberField(c.host.engine(), v.ref, "id", n)) return 0;
    if (!table && v.kind != Value::Number) return 0;
    return std::uint32_t(toInteger(n, 0, kw::script::kUint32Max, 0));
}

// The number in a table's field id, when it holds one.
bool entityField(WorldContext& c, const Ref& table, std::uint32_t& id) {
    double n = 0;
    if (!numberField(c.host.engine(), table, "id", n)) return false;
    id = std::uint32_t(toInteger(n, 0, kw::script::kUint32Max, 0));
    return true;
}

std::uint16_t typeOf(WorldContext& c, const Ref& item) {
    double n = 0;
    if (!numberField(c.host.engine(), item, "type", n)) return 0;
    return std::uint16_t(toInteger(n, 0, 65535, 0));
}

// Sends through `act` and raises "self.target" when the target id changed.
template <class Act>
void aim(WorldContext& c, Act act) {
    std::uint32_t before = c.link.targetId();
    act();
    std::uint32_t after = c.link.targetId();
    if (after != before) c.host.emit("self.target", {Value(double(after))});
}

} // namespace

void say(WorldContext& c, Call& call) {
    std::string text = call.text(1);
    Value how = call.arg(2);
    if (how.kind == Value::Number) {
        // Whole channel numbers wrap to their low bits as the wire keeps them.
        auto channel = std::uint32_t(std::uint64_t(toInteger(how.number, INT64_MIN, INT64_MAX, 0)));
        c.link.sayTo(text, channel, "");
    } else if (how.kind == Value::Text) {
        c.link.sayTo(text, 0, how.str);
    } else if (how.kind == Value::Table && !how.ref.empty()) {
        std::string voice = c.host.engine().getPath(how.ref, "voice").text();
        c.link.sayAs(text, voice == "whisper" ? 1 : voice == "yell" ? 2 : 0);
    } else {
        c.link.say(text);
    }
}

void follow(WorldContext& c, Call& call) {
    std::uint32_t id = playerId(c, call, 1);
    aim(c, [&] { c.link.sendFollow(id); });
}

void target(WorldContext& c, Call& call) {
    std::uint32_t id = playerId(c, call, 1);
    aim(c, [&] { c.link.sendTarget(id); });
}

void use(WorldContext& c, Call& call) {
    Ref item = call.ref(1);
    kr::net::ScriptPlace place;
    if (!readPlace(c.host.engine(), item, place, 0))
        return call.fail("kr.game.use(item): the item has no place");
    int window = kw::script::toInt32(call.number(2, 0), 0);
    c.link.sendUseItem(place, typeOf(c, item), window);
}

void useWith(WorldContext& c, Call& call) {
    Ref item = call.ref(1);
    kr::net::ScriptPlace place;
    if (!readPlace(c.host.engine(), item, place, 0))
        return call.fail("kr.game.useWith(item, target): the item has no place");
    std::uint16_t type = typeOf(c, item);
    Ref target = call.ref(2);
    if (target.empty()) return call.fail("kr.game.useWith(item, target): no target");
    std::uint32_t id = 0;
    // An entity target needs an id; 0 names nobody and sends nothing.
    if (entityField(c, target, id)) {
        if (id != 0) c.link.sendUseWith(place, type, std::nullopt, id);
        return;
    }
    kr::net::ScriptPlace to;
    if (!readPlace(c.host.engine(), target, to, 0))
        return call.fail("kr.game.useWith(item, target): the target has no place");
    c.link.sendUseWith(place, type, to, std::nullopt);
}

void look(WorldContext& c, Call& call) {
    Ref thing = call.ref(1);
    if (thing.empty()) return call.fail("kr.game.look(thing)");
    std::uint32_t id = 0;
    if (entityField(c, thing, id)) {
        if (id != 0) c.link.sendLook(std::nullopt, id);
        return;
    }
    kr::net::ScriptPlace place;
    if (readPlace(c.host.engine(), thing, place, 0)) c.link.sendLook(place, std::nullopt);
}

void close(WorldContext& c, Call& call) {
    c.link.sendContainerClose(int(toInteger(call.number(1, 0), -1, 16, 0)));
}

void send(WorldContext& c, Call& call) {
    std::string name = call.text(1);
    Value fields = call.arg(2);
    if (fields.kind != Value::Table)
        return call.fail("kr.net.send(name, table): the message is a table");
    kw::Plain plain;
    std::string error;
    if (!c.host.engine().toPlain(fields, plain, error))
        return call.fail("kr.net.send " + name + ": " + error);
    if (!c.link.sendSystemMessage(name, plain, error)) return call.fail("kr.net.send: " + error);
    call.push(Value::fromBool(true));
}

void sendBridge(WorldContext& c, Call& call) {
    double op = call.number(1, -1);
    // Tested before truncation, so that 255.5 still names op 255.
    if (!(op >= 0 && op < 256)) return call.fail("kr.net.sendBridge(op, text): op from 0 to 255");
    c.link.sendBridge(std::uint32_t(toInteger(op, 0, 255, 0)), call.text(2));
}

} // namespace kr::script::world_calls
