// The world link's senders of game actions: each acts only in the world,
// queues its message, makes the small change of state it stands for (target,
// follow, channels, shop) and sends at once, counting one request.
#include "net/world_link.hpp"

namespace kr::net {

// mark is the size of the pending buffer before the message was written, so the difference is this
// message's own length: a mark of 40 and a size of 100 make 60 bytes.
bool WorldLink::sendQueued(std::size_t mark, bool queued, bool counted) {
    if (!queued) return false;
    if (session_.pending().size() - mark > maxMessageRun) {
        // Cutting back to the mark drops only the message that is too long; whatever was queued
        // before it stays and goes out later.
        session_.pending().resize(mark);
        return false;
    }
    if (counted)
        flush();
    else
        sendNow();
    return true;
}

// write(pending) queues the message and returns false when it wrote nothing.
template <class Write>
bool WorldLink::act(Write write, bool counted) {
    if (state_ != inWorld) return false;
    // The size has to be read before the writer runs. The writer is then called as an argument of
    // sendQueued, so its bytes are already in the buffer when the length is measured.
    std::size_t mark = session_.pending().size();
    return sendQueued(mark, write(session_.pending()), counted);
}

namespace {

// A writer without a precondition of its own, as act takes it.
template <class F>
auto always(F f) {
    // The comma runs the writer and yields true. The writer is copied into the new function, but
    // what it captured by reference is not, so the result is for use within the same act call.
    return [f](kw::Bytes& out) { return f(out), true; };
}

} // namespace

bool WorldLink::sendTurn(std::uint8_t direction) {
    return act([&](kw::Bytes& out) { return writeTurn(out, direction); });
}

// The state changes only once the message was accepted. Following and targeting exclude each
// other, so a new follow clears the target, while an entity of 0 ends the follow and leaves the
// target alone.
bool WorldLink::sendFollow(std::uint32_t entity) {
    if (!act(always([&](kw::Bytes& out) { writeFollow(out, entity); }))) return false;
    followId_ = entity;
    if (entity != 0) targetId_ = 0;
    return true;
}

// The mirror of sendFollow: a new target ends the follow, and 0 clears only the target.
bool WorldLink::sendTarget(std::uint32_t entity) {
    if (!act(always([&](kw::Bytes& out) { writeTarget(out, entity); }))) return false;
    targetId_ = entity;
    if (entity != 0) followId_ = 0;
    return true;
}

// The window stays open in the belongings until the server's ContainerClose arrives.
bool WorldLink::sendContainerClose(int window) {
    return act([&](kw::Bytes& out) { return writeContainerClose(out, window); });
}

bool WorldLink::sendContainerUp(int window) {
    return act([&](kw::Bytes& out) { return writeContainerUp(out, window); });
}

bool WorldLink::sendContainerSeek(int window, std::uint64_t index) {
    return act([&](kw::Bytes& out) { return writeContainerSeek(out, window, index); });
}

// No item is moved locally; slots and windows change when the server reports them. The writer may
// decline, and then nothing is sent.
bool WorldLink::sendMoveItem(const ScriptPlace& from, const ScriptPlace& to, std::uint16_t type,
                             std::uint64_t count) {
    return act([&](kw::Bytes& out) {
        return writeMoveItem(out, placeOf(from), placeOf(to), type, count);
    });
}

// The writer has no way to decline here, so the call fails only outside the world or when the
// message is too long.
bool WorldLink::sendUseItem(const ScriptPlace& place, std::uint16_t type, int window) {
    return act(always([&](kw::Bytes& out) { writeUseItem(out, placeOf(place), type, window); }));
}

bool WorldLink::sendUseWith(const ScriptPlace& item, std::uint16_t type,
                            const std::optional<ScriptPlace>& targetItem,
                            std::optional<std::uint32_t> targetEntity) {
    // An absent target item stays absent instead of becoming a default place. Both targets are
    // handed on as given, and the writer's answer decides whether anything is sent.
    std::optional<WirePlace> target;
    if (targetItem) target = placeOf(*targetItem);
    return act([&](kw::Bytes& out) {
        return writeUseWith(out, placeOf(item), type, target, targetEntity);
    });
}

bool WorldLink::sendLook(const std::optional<ScriptPlace>& item,
                         std::optional<std::uint32_t> entity) {
    // As in sendUseWith, the place is converted only if there is one.
    std::optional<WirePlace> place;
    if (item) place = placeOf(*item);
    return act([&](kw::Bytes& out) { return writeLook(out, place, entity); });
}

// Plain speech counts no request.
bool WorldLink::say(std::string_view message) {
    return act([&](kw::Bytes& out) { return writeSay(out, sayNormal, 0, {}, message); }, false);
}

// The kind of speech follows from the channel and the name together, through sayToKind.
bool WorldLink::sayTo(std::string_view message, std::uint32_t channel, std::string_view to) {
    return act([&](kw::Bytes& out) {
        return writeSay(out, sayToKind(channel, to), channel, to, message);
    });
}

bool WorldLink::sayAs(std::string_view message, int kind) {
    return act([&](kw::Bytes& out) { return writeSay(out, sayAsKind(kind), 0, {}, message); });
}

bool WorldLink::askChannelList() {
    return act(always([](kw::Bytes& out) { writeBare(out, idChannelListAsk); }));
}

// The channel is not added to the list here, only asked for.
bool WorldLink::joinChannel(std::uint16_t channel) {
    return act(always([&](kw::Bytes& out) { writeChannelJoin(out, channel); }));
}

bool WorldLink::leaveChannel(std::uint16_t channel) {
    // act checks the state as well, but the list is changed before act runs, so outside the world
    // the check must come first or the channel would vanish without a message.
    if (state_ != inWorld) return false;
    std::erase_if(belongings_.channels, [&](auto& c) { return c.first == channel; });
    return act(always([&](kw::Bytes& out) { writeChannelLeave(out, channel); }));
}

bool WorldLink::openPrivate(std::string_view name) {
    return act([&](kw::Bytes& out) { return writePrivateOpen(out, name); });
}

bool WorldLink::openOwnChannel() {
    return act(always([](kw::Bytes& out) { writeBare(out, idChannelOwnOpen); }));
}

bool WorldLink::inviteToOwnChannel(bool invite, std::string_view name) {
    return act([&](kw::Bytes& out) { return writeChannelOwnInvite(out, invite, name); });
}

bool WorldLink::buy(std::uint16_t type, std::uint8_t tag, std::uint64_t count, bool flag) {
    // Buying needs a shop the server has opened. The balance is not touched here; it changes when
    // ShopGoods arrives.
    if (!belongings_.shop.open) return false;
    return act(
        [&](kw::Bytes& out) { return writeShopTrade(out, idShopBuy, flag, type, tag, count); });
}

bool WorldLink::sell(std::uint16_t type, std::uint8_t tag, std::uint64_t count, bool flag) {
    // The same rule as for buying, and the sellable list likewise waits for the server.
    if (!belongings_.shop.open) return false;
    return act(
        [&](kw::Bytes& out) { return writeShopTrade(out, idShopSell, flag, type, tag, count); });
}

bool WorldLink::closeShop() {
    // Checked before the reset, so a call outside the world leaves the shop as it is. The shop is
    // then emptied at once, without waiting for the server's ShopClose, and onShop is not called
    // from here.
    if (state_ != inWorld || !belongings_.shop.open) return false;
    belongings_.shop = Shop();
    return act(always([](kw::Bytes& out) { writeBare(out, idShopClose); }));
}

// A kind outside 0..3 or a player of 0 sends nothing and counts nothing.
bool WorldLink::partyAction(int kind, std::uint32_t player) {
    return act([&](kw::Bytes& out) { return writePartyAction(out, kind, player); });
}

// The party shown stays as it is until the server reports a change.
bool WorldLink::leaveParty() {
    return act(always([](kw::Bytes& out) { writeBare(out, idPartyLeave); }));
}

bool WorldLink::shareParty(bool on) {
    return act(always([&](kw::Bytes& out) { writePartyShare(out, on); }));
}

bool WorldLink::requestTrade(const ScriptPlace& place, std::uint16_t type, std::uint32_t player) {
    return act(
        [&](kw::Bytes& out) { return writeTradeRequest(out, placeOf(place), type, player); });
}

bool WorldLink::lookInTrade(bool side, std::uint32_t index) {
    return act([&](kw::Bytes& out) { return writeTradeLook(out, side, index); });
}

bool WorldLink::acceptTrade() {
    // Accepting needs an offer from both sides; with only one in, nothing is sent.
    if (!belongings_.own.offered || !belongings_.other.offered) return false;
    return act(always([](kw::Bytes& out) { writeBare(out, idTradeAccept); }));
}

// Unlike closeShop, this keeps both offers in place until the server answers with TradeClose.
bool WorldLink::closeTrade() {
    return act(always([](kw::Bytes& out) { writeBare(out, idTradeClose); }));
}

bool WorldLink::sendBridge(std::uint32_t op, std::string_view text) {
    // The counter rises only for a text that was accepted, so calls outside the world and texts
    // that are too long do not count.
    if (!act(always([&](kw::Bytes& out) { writeBridgeText(out, op, text); }))) return false;
    ++counters_.bridgeOut;
    return true;
}

} // namespace kr::net
