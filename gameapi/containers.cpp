// Container and item functions of the game API: kr.game.move, open, up and
// seek check their places and windows against the world link and hand the
// request to its senders; kr.world.window and kr.world.traits read.
#include "gameapi/game_api.hpp"

namespace kr::script {

using kw::script::toInteger;

namespace {

// The item type a request carries: the item's field type, 0 when it is no number.
std::uint16_t itemType(Engine& engine, const Ref& item) {
    double n = 0;
    if (item.empty() || !numberField(engine, item, "type", n)) return 0;
    return std::uint16_t(toInteger(n, 0, 65535, 0));
}

// A window argument, -1 when it is missing, NaN or out of 0..15.
int windowArgument(const Call& call, int i) {
    // The range reaches one past the last window, so 16 stays distinguishable from 15 and is
    // refused on the next line.
    std::int64_t w = toInteger(call.number(i, -1), -1, 16, -1);
    return w > 15 ? -1 : int(w);
}

} // namespace

// Every argument is checked before the single send at the end, so a failed call sends no request.
// The first failing check decides the message.
void GameApi::move(Call& call) {
    if (!link) return call.fail("kr.game.move: not in the world");
    Engine& engine = host.engine();
    Ref item = call.ref(1);
    kr::net::ScriptPlace from, to;
    if (!readPlace(item, from, 0))
        return call.fail("kr.game.move(item, to [, count]): the item has no place");
    if (!readPlace(call.ref(2), to, 1))
        return call.fail("kr.game.move(item, to [, count]): no place to go to");
    double have = 0;
    if (!numberField(engine, item, "count", have)) have = 0;
    // Without a third argument the whole stack moves: an item table with count 40 gives 40, and
    // one with no count or a count of 0 gives 1.
    double count = call.number(3, have > 1 ? have : 1);
    // The negated comparison also refuses NaN, which a plain count < 1 would let through.
    if (!(count >= 1)) return call.fail("kr.game.move: the count is at least 1");
    auto n = std::uint64_t(toInteger(count, 1, kw::script::kUint32Max, 1));
    link->sendMoveItem(from, to, itemType(engine, item), n);
}

// The window number is pushed as the result because the script needs it for up, seek and
// kr.world.window, above all when it was chosen here.
void GameApi::open(Call& call) {
    if (!link) return call.fail("kr.game.open: not in the world");
    Ref container = call.ref(1);
    kr::net::ScriptPlace place;
    if (!readPlace(container, place, 0))
        return call.fail("kr.game.open(container [, window]): the container has no place");
    int window = -1;
    Value given = call.arg(2);
    if (given.kind == Value::Number) {
        std::int64_t w = toInteger(given.number, -1, 16, -1);
        if (w < 0 || w > 15) return call.fail("kr.game.open: windows go from 0 to 15");
        window = int(w);
    } else {
        // The search ends at the first closed window: with 0 and 1 open it picks 2. If none is
        // closed, window keeps its -1 and the call fails.
        for (int k = 0; k < kr::net::containerWindows && window < 0; ++k)
            if (!link->windows()[std::size_t(k)].open) window = k;
        if (window < 0) return call.fail("kr.game.open: every window is open");
    }
    link->sendUseItem(place, itemType(host.engine(), container), window);
    call.push(Value(window));
}

void GameApi::up(Call& call) {
    if (!link) return call.fail("kr.game.up: not in the world");
    int window = windowArgument(call, 1);
    // The test for a negative window comes first, since -1 cast to std::size_t would index far
    // outside the windows.
    if (window < 0 || !link->windows()[std::size_t(window)].open)
        return call.fail("kr.game.up(window): no container is open there");
    link->sendContainerUp(window);
}

void GameApi::seek(Call& call) {
    if (!link) return call.fail("kr.game.seek: not in the world");
    int window = windowArgument(call, 1);
    if (window < 0 || !link->windows()[std::size_t(window)].open)
        return call.fail("kr.game.seek(window, first): no container is open there");
    // The default of 0 makes a missing place fail the check below.
    double first = call.number(2, 0);
    if (!(first >= 1)) return call.fail("kr.game.seek(window, first): the places go from 1");
    // Scripts count places from 1 and the link from 0, so 21 is sent as 20. containerTable adds
    // the 1 back in its "first" field.
    link->sendContainerSeek(window,
                            std::uint64_t(toInteger(first, 1, kw::script::kUint32Max, 1) - 1));
}

// A closed or invalid window gives no result instead of the failure that up and seek raise, so a
// script can ask about a window without knowing its state.
void GameApi::window(Call& call) {
    int window = windowArgument(call, 1);
    if (!link || window < 0 || !link->windows()[std::size_t(window)].open) return;
    call.pushRef(containerTable(window));
}

// Object traits by the bits of the object's flags word.
void GameApi::traits(Call& call) {
    // The range includes 0 and 65536 so that both neighbours of the valid types are refused on the
    // next line.
    std::int64_t type = toInteger(call.number(1, 0), 0, 65536, 0);
    if (!objectInfo || type < 1 || type > 65535) return;
    const kr::assets::ObjectInfo* info = objectInfo(int(type));
    if (!info) return;
    Engine& engine = host.engine();
    // The shift binds before the mask. With flags 0x30000, bits 16 and 17 are set, so the object
    // is pickupable and stackable but no container.
    auto bit = [&](int b) { return (info->flags >> b & 1u) != 0; };
    Ref t = engine.newTable();
    engine.set(t, "container", Value::fromBool(bit(18)));
    engine.set(t, "stackable", Value::fromBool(bit(17)));
    engine.set(t, "useWith", Value::fromBool(bit(20)));
    engine.set(t, "pickupable", Value::fromBool(bit(16)));
    // This bit is inverted: an object without it can be moved, so a flags word of 0 gives true.
    engine.set(t, "moveable", Value::fromBool(!bit(15)));
    engine.set(t, "usable", Value::fromBool(bit(19) || bit(21)));
    // Any of the lowest four bits makes an object fixed. Bit 0 is one of them, so ground is fixed
    // too.
    engine.set(t, "fixed", Value::fromBool((info->flags & 0xFu) != 0));
    engine.set(t, "ground", Value::fromBool(bit(0)));
    call.pushRef(t);
}

} // namespace kr::script
