// The world link's message loop: frames opened in a tick, each split into
// messages, each message read by its record reader and handed to its handler
// (or to the game-system decoder for ids outside the table), with the
// per-message counts; and the handlers of the messages that act on the
// connection itself.
#include "net/client_messages.hpp"
#include "net/world_link.hpp"

#include <utility>

namespace kr::net {

namespace {

constexpr char unreadable[] = "a message from the server could not be read";
constexpr char noDefinition[] =
    "the server sent a game system's message this client has no definition for";

// Reads a record the link has no use for, so that the loop stays in step.
template <class Record>
bool skip(kw::Reader& r) {
    Record m;
    wire::readRecord(r, m);
    return !r.failed();
}

} // namespace

// Frames are opened and their messages handled until the tick's budget is
// spent; the rest of a frame, then the frames left, are taken up first in the
// next tick. An offer being read from the cache takes up to half the budget
// before the messages and what they leave of it after them, so that the
// messages behind an offer are handled while it is read.
bool WorldLink::openFrames(kw::ByteView got) {
    session_.append(got);
    bool ok = runLeftOver();
    while (ok && backlog_.empty()) {
        std::uint64_t tick = 0;
        kw::ByteView messages;
        std::string why;
        Status s = session_.openFrame(tick, messages, why);
        if (s == Status::notYet) break;
        if (s == Status::failed) {
            fail(why);
            return false;
        }
        ok = runFrame(tick, messages);
        if (overBudget()) break; // the frames left wait for the next tick
    }
    if (ok && offerPaused() && !overBudget()) readOffer(workUntil_);
    if (state_ == closed) return false;
    sealPending();
    return state_ != closed;
}

// What an earlier tick left: the offer being read, then the frame's rest.
bool WorldLink::runLeftOver() {
    return readOffer(workUntil_ - tickBudget / 2) && (backlog_.empty() || runBacklog());
}

bool WorldLink::runFrame(std::uint64_t tick, kw::ByteView messages) {
    ++counters_.framesIn;
    lastFrame_ = now_;
    lastServerTick_ = tick;
    clock_.addSample(tick, now_);
    return runMessages(messages);
}

// False when the link ended. Past the deadline what is left of the frame is
// kept for the next tick.
bool WorldLink::runMessages(kw::ByteView messages) {
    kw::Reader r(messages);
    while (!r.atEnd()) {
        const std::uint8_t* start = r.cursor();
        std::uint32_t id = 0;
        if (!readMessageId(r, id)) {
            fail(unreadable);
            return false;
        }
        bool table = isServerMessage(id);
        bool read = table ? dispatch(id, r) : receiveSystemMessage(id, r);
        MessageCount& count = counters_.byMessage[id];
        ++count.count;
        count.bytes += static_cast<std::uint64_t>(r.cursor() - start);
        if (!read) {
            fail(table || systemsMatch_ ? unreadable : noDefinition);
            return false;
        }
        if (state_ == closed) return false;
        if (!r.atEnd() && overBudget()) {
            backlog_.room(r.left()).assign(r.cursor(), r.end());
            return true;
        }
    }
    return true;
}

bool WorldLink::runBacklog() {
    backlogScratch_.swap(backlog_);
    backlog_.clear();
    bool ok = runMessages(backlogScratch_.bytes());
    backlogScratch_.clear();
    return ok;
}

template <class Record>
bool WorldLink::take(kw::Reader& r) {
    Record m;
    wire::readRecord(r, m);
    if (r.failed()) return false;
    handle(std::move(m));
    return true;
}

// Records the link has no use for are read and dropped.
bool WorldLink::dispatch(std::uint32_t id, kw::Reader& r) {
    using namespace wire;
    switch (id) {
    case idWelcome:
        return take<Welcome>(r);
    case idUpdateRequired:
        return take<UpdateRequired>(r);
    case idPing:
        return take<Ping>(r);
    case idBye:
        return take<Bye>(r);
    case idLoginRefused:
        return take<LoginRefused>(r);
    case idDataManifest:
        return take<DataManifest>(r);
    case idSelfState:
        return take<SelfState>(r);
    case idResume:
        return take<Resume>(r);
    case idChunkOffer:
        return take<ChunkOffer>(r);
    case idChunkData:
        return take<ChunkData>(r);
    case idTileDelta:
        return take<TileDelta>(r);
    case idChunkDrop:
        return take<ChunkDrop>(r);
    case idEntityEnter:
        return take<EntityEnter>(r);
    case idEntityLeave:
        return take<EntityLeave>(r);
    case idEntityMove:
        return take<EntityMove>(r);
    case idEntityTeleport:
        return take<EntityTeleport>(r);
    case idEntityTurn:
        return take<EntityTurn>(r);
    case idEntityDelta:
        return take<EntityDelta>(r);
    case idWalkReject:
        return take<WalkReject>(r);
    case idEntitySquare:
        return take<EntitySquare>(r);
    case idServerNotice:
        return skip<ServerNotice>(r);
    case idCharacterList:
        return skip<CharacterList>(r);
    case idActionResult:
        return skip<ActionResult>(r);
    case idTicket:
        return skip<Ticket>(r);
    case idCharacterDetails:
        return skip<CharacterDetails>(r);
    case idQueueNotice:
        return skip<QueueNotice>(r);
    case idChunkOverlay:
        return skip<ChunkOverlay>(r);
    case idLookResult:
        return skip<LookResult>(r);
    case idTargetLost:
        return take<TargetLost>(r);
    case idStrike:
        return take<Strike>(r);
    case idEffect:
        return take<Effect>(r);
    case idMissile:
        return take<Missile>(r);
    case idEffectAttach:
        return take<EffectAttach>(r);
    case idFloatingText:
        return take<FloatingText>(r);
    case idInventorySet:
        return take<InventorySet>(r);
    case idContainerOpen:
        return take<ContainerOpen>(r);
    case idContainerClose:
        return take<ContainerClose>(r);
    case idContainerDelta:
        return take<ContainerDelta>(r);
    case idHeard:
        return take<Heard>(r);
    case idChannelList:
        return take<wire::ChannelList>(r);
    case idChannelOpened:
        return take<ChannelOpened>(r);
    case idChannelClosed:
        return take<ChannelClosed>(r);
    case idPrivateOpen:
        return take<PrivateOpen>(r);
    case idTextNotice:
        return take<TextNotice>(r);
    case idShopOpen:
        return take<ShopOpen>(r);
    case idShopGoods:
        return take<ShopGoods>(r);
    case idShopClose:
        return take<ShopClose>(r);
    case idPartyState:
        return take<PartyState>(r);
    case idStats:
        return take<wire::Stats>(r);
    case idConditions:
        return take<Conditions>(r);
    case idDeath:
        return take<Death>(r);
    case idWorldLight:
        return take<WorldLight>(r);
    case idTradeOffer:
        return take<TradeOffer>(r);
    case idTradeClose:
        return take<TradeClose>(r);
    case idTradeAgreed:
        return take<TradeAgreed>(r);
    case idBridgeText:
        return take<BridgeText>(r);
    default:
        return false;
    }
}

void WorldLink::handle(const wire::Welcome& m) { clock_.reset(m.tick, m.tickMs, now_); }

void WorldLink::handle(const wire::UpdateRequired& m) {
    fail("the server asks for client version " + m.version);
}

void WorldLink::handle(const wire::Ping& m) {
    writePong(session_.pending(), m.value, lastServerTick_);
    ++counters_.pongs;
}

void WorldLink::handle(const wire::Bye& m) {
    resumeToken_.wipe();
    byeReason_ = m.reason;
    fail("the server closed the session: " + m.reason);
}

void WorldLink::handle(const wire::LoginRefused& m) {
    resumeToken_.wipe();
    fail(m.text.empty() ? std::string("the server refused the entry") : m.text);
}

void WorldLink::handle(wire::Resume&& m) {
    resumeToken_.take(std::move(m.token));
    resumeWindow_ = m.windowSeconds;
}

void WorldLink::handle(const wire::DataManifest& m) {
    systemsMatch_ = !systems_.messages().empty() && systems_.identity() == m.systemsId;
    manifestSeen_ = true;
    serverDataId_ = m.dataId;
}

bool WorldLink::receiveSystemMessage(std::uint32_t id, kw::Reader& r) {
    using kw::data::Systems;
    if (!systemsMatch_ || !systems_.accepts(id, Systems::Server)) return false;
    kw::Plain value;
    if (!systems_.decode(id, Systems::Server, r, value)) return false;
    ++counters_.systemsIn;
    if (onSystemMessage) onSystemMessage(*systems_.messageName(id), value);
    return true;
}

} // namespace kr::net
