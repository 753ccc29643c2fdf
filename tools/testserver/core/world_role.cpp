// The world role's answers: WorldEnter classified as a resume token, a ticket,
// an account entry or a bare name; the entry sequence; chunks offered by view
// and sent when asked; walks by the map's rules; and what the test drives.
#include "tools/testserver/core/world_role.hpp"

#include "tools/testserver/core/lz.hpp"

#include <sodium.h>

namespace kr::testserver {

namespace {

// Runs one simulated world over the server's open and frame hooks. A client's entry record binds
// its connection to a player, and later records are answered through that binding; losing the
// connection leaves the player waiting for a resume until its token expires. Chunks go out in two
// stages: refreshView offers hashes, then chunkNeed sends the data the client asks for. The
// remaining methods let a test push events to the connected players. Periodic work depends on step
// being called.
constexpr std::size_t framePiece = 64 * 1024; // ChunkData is sent in frames of about this size

struct Delta {
    int dx, dy;
};
// Indexed by direction: 0 to 3 are the straight steps, 4 to 7 the diagonals. Callers mask with 7
// before indexing, so 9 acts as 1.
constexpr Delta deltas[8] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};

Pos offset(Pos p, Delta d) {
    return {static_cast<std::uint16_t>(p.x + d.dx), static_cast<std::uint16_t>(p.y + d.dy), p.z};
}

// There is one part more than there are newlines; an empty string gives one empty part, which is
// why worldEnter tests for an empty login separately.
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == '\n')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

WorldRole::WorldRole(std::string seed) : seed_(std::move(seed)) {
    // Must come before the map is built, because put hashes every chunk through libsodium.
    if (sodium_init() < 0) std::abort();
    map.buildSmall();
}

void WorldRole::attach(Server& server) {
    server_ = &server;
    // The hooks capture this object, so it has to outlive their use by the server.
    server.hooks.onOpen = [this](Connection& c) { greet(c); };
    server.hooks.onFrame = [this](Connection& c, const Received& f) { answer(c, f); };
}

void WorldRole::send(Connection& c, const Out& o) {
    // Dropping empty output here lets callers such as sendChunks and replaceChunk send without
    // checking whether anything was written.
    if (!knobs.silent && !o.bytes.empty() && !muted_.count(&c))
        c.send(o.bytes, tick_, knobs.packing);
}

void WorldRole::broadcast(const Out& o) {
    for (WorldPlayer& p : players)
        if (p.connection) send(*p.connection, o);
}

// Null until the connection has entered, and again once another connection has taken over its
// player.
WorldPlayer* WorldRole::playerOf(const Connection* c) {
    for (WorldPlayer& p : players)
        if (p.connection == c) return &p;
    return nullptr;
}

// Labelled, so that a resume token never equals a ticket the portal made from
// the same seed (a second player's ticket would resume the first player).
Bytes WorldRole::nextToken() {
    Out material;
    // The counter makes each token's input different. The same seed and number of earlier tokens
    // give the same token again.
    material.text("resume").raw(seed_.data(), seed_.size()).u64(++tokens_);
    Bytes token(32);
    crypto_generichash(token.data(), token.size(), material.bytes.data(), material.bytes.size(),
                       nullptr, 0);
    return token;
}

void WorldRole::greet(Connection& c) {
    if (knobs.closeNew) c.close("closed at once, as asked");
}

void WorldRole::answer(Connection& c, const Received& frame) {
    // A first frame only sets the mark. After that a tick may repeat but not fall: 9 after 10 is
    // counted, as is a tick ahead of the server's own.
    auto [last, fresh] = lastTickSeen_.try_emplace(&c, frame.tick);
    if ((!fresh && frame.tick < last->second) || frame.tick > tick_) ++log.tickWentBack;
    last->second = frame.tick;
    for (const ClientRecord& m : frame.records) {
        // An earlier record of this frame may have closed the connection; the rest of the frame is
        // then dropped.
        if (c.state() == Connection::State::closed) return;
        if (m.id == 24) {
            worldEnter(c, m.record);
            continue;
        }
        // Looked up anew for each record, since an entry earlier in the same frame may just have
        // created the player.
        WorldPlayer* p = playerOf(&c);
        In r(m.record);
        if (m.id == 4) {
            // Read in a statement of its own: argument evaluation order is unspecified, and these
            // 4 bytes must be taken before the 8 that follow.
            std::uint32_t value = static_cast<std::uint32_t>(r.get(4));
            log.pongs.emplace_back(value, r.get(8));
        } else if (m.id == 5) {
            ++log.byes;
            // Spending the token makes this goodbye final: a later entry with it is refused
            // instead of resumed.
            if (p) spent_.insert(p->token), p->token.clear(), p->connection = nullptr;
            c.close("the client said bye");
        } else if (p && m.id == 33) {
            chunkNeed(c, *p, m.record);
        } else if (p && m.id == 56) {
            walk(c, *p, m.record);
        } else if (p && onAction) {
            onAction(c, *p, m);
        }
    }
}

void WorldRole::refuse(Connection& c, std::uint8_t code, const std::string& text) {
    Out o;
    rec::loginRefused(o, code, text);
    send(c, o);
    // Closes only after pending output is written, so that the client gets to see the refusal.
    c.closeAfterWrite();
    ++log.refusals;
}

// Field table of WorldEnter: login bytes (LEB128 length); view width and
// height, a byte each; data identity u64; definitions identity u64.
void WorldRole::worldEnter(Connection& c, const Bytes& record) {
    In r(record);
    std::string login = r.text();
    std::uint8_t width = static_cast<std::uint8_t>(r.get(1));
    std::uint8_t height = static_cast<std::uint8_t>(r.get(1));
    if (knobs.ignoreEntry) return;
    if (!knobs.byeOnEntry.empty()) {
        Out o;
        rec::bye(o, knobs.byeOnEntry);
        send(c, o);
        return c.closeAfterWrite();
    }
    Bytes credential(login.begin(), login.end());
    for (WorldPlayer& p : players) {
        // Ended sessions have an empty token; without this test an empty login would resume one of
        // them.
        if (p.token.empty() || p.token != credential) continue;
        // A token works once. admit issues the next one, and the old one is refused from here on.
        spent_.insert(p.token);
        p.token.clear();
        if (p.connection && p.connection != &c) p.connection->close("taken over by a resume");
        p.connection = &c;
        ++log.resumes;
        if (knobs.closeAfterResumeEntry) return c.close("closed after the resume entry, as asked");
        return admit(c, p);
    }
    // Comes after the live tokens and before the other login forms, so a used ticket or token is
    // answered with code 2 rather than judged as a name.
    if (spent_.count(credential)) return refuse(c, 2, "the session is over");
    std::string character;
    auto ticket = tickets_.find(credential);
    std::vector<std::string> parts = splitLines(login);
    if (ticket != tickets_.end()) {
        character = ticket->second;
        spent_.insert(credential);
        tickets_.erase(ticket);
    } else if (parts.size() == 3) {
        auto account = accounts_.find(parts[0]);
        if (account == accounts_.end() || account->second != parts[2])
            return refuse(c, 1, "wrong account or password");
        character = parts[1];
    } else if (knobs.bareNames && parts.size() == 1 && !login.empty()) {
        character = login;
    } else {
        return refuse(c, 3, "this world takes tickets only");
    }
    // Every entry that is not a resume makes a new player, even under a character name already
    // present.
    WorldPlayer& p = players.emplace_back();
    p.id = nextId_++;
    p.character = character;
    p.pos = map.start;
    p.viewWidth = width, p.viewHeight = height;
    p.connection = &c;
    admit(c, p);
}

// The entry sequence, the same for a fresh entry and a resume.
void WorldRole::admit(Connection& c, WorldPlayer& p) {
    // Forgetting what was offered makes refreshView below offer the whole view again, as the new
    // connection may hold none of it.
    p.offered.clear();
    p.asked.clear();
    p.token = nextToken();
    Out o;
    rec::welcome(o, {}, tick_, knobs.tickMs, 0);
    rec::dataManifest(o, knobs.dataId, "test world", knobs.systemsId);
    rec::selfState(o, p.id, p.pos, p.lastStep);
    if (knobs.sendResume) rec::resume(o, p.token, knobs.resumeWindow);
    refreshView(p, o);
    for (const auto& [id, creature] : creatures) rec::entityEnter(o, creature);
    // The hook appends to the same buffer, so its records follow the entry sequence and leave in
    // the same send.
    if (onAdmit) onAdmit(p, o);
    send(c, o);
    ++log.entries;
}

bool WorldRole::inView(const WorldPlayer& p, ChunkKey key, int margin) const {
    // The view's edges are turned into chunk numbers: at x 3210 a width of 15 spans 3203 to 3217,
    // which is chunk 100 alone, and a margin of 1 widens that to 99 to 101. Floor and layer are
    // not compared, so all of them count as in view.
    int x0 = (p.pos.x - p.viewWidth / 2) >> 5, x1 = (p.pos.x + p.viewWidth / 2) >> 5;
    int y0 = (p.pos.y - p.viewHeight / 2) >> 5, y1 = (p.pos.y + p.viewHeight / 2) >> 5;
    return key.cx >= x0 - margin && key.cx <= x1 + margin && key.cy >= y0 - margin &&
           key.cy <= y1 + margin;
}

// Offers the chunks that came into view and drops the ones that went
// beyond it by more than one chunk.
void WorldRole::refreshView(WorldPlayer& p, Out& o) {
    std::vector<std::pair<ChunkPos, std::uint64_t>> offer;
    std::vector<ChunkPos> drop;
    for (const auto& [key, chunk] : map.chunks()) {
        bool visible = knobs.offerAll || inView(p, key, 0);
        bool held = p.offered.count(key) > 0;
        if (visible && !held) {
            offer.emplace_back(key.pos(), chunk.hash);
            p.offered.insert(key);
        } else if (!visible && held && !inView(p, key, 1)) {
            drop.push_back(key.pos());
            p.offered.erase(key);
        }
    }
    if (!offer.empty()) rec::chunkOffer(o, offer);
    if (!drop.empty()) rec::chunkDrop(o, drop);
}

// Field table of ChunkNeed: count (LEB128), then per chunk x u16, y u16,
// floor u8, layer u8.
void WorldRole::chunkNeed(Connection& c, WorldPlayer& p, const Bytes& record) {
    In r(record);
    std::uint64_t n = r.num();
    std::vector<ChunkKey> keys;
    // Stops when the reader turns bad, so a count larger than the record does not keep the loop
    // running.
    for (std::uint64_t i = 0; i < n && !r.bad; ++i) {
        ChunkKey k;
        k.cx = static_cast<std::uint16_t>(r.get(2));
        k.cy = static_cast<std::uint16_t>(r.get(2));
        k.z = static_cast<std::uint8_t>(r.get(1));
        k.layer = static_cast<std::uint8_t>(r.get(1));
        log.needed.push_back(k.pos());
        // Only counted: a chunk that was never offered is still sent if the map has it.
        if (!p.offered.count(k)) ++log.unofferedNeeds;
        p.asked.insert(k);
        keys.push_back(k);
    }
    ++log.chunkNeeds;
    sendChunks(c, keys);
}

void WorldRole::sendChunks(Connection& c, const std::vector<ChunkKey>& keys) {
    Out o;
    for (ChunkKey key : keys) {
        const ServedChunk* chunk = map.find(key);
        if (!chunk) continue;
        chunkData(o, key, *chunk);
        // Tested after a chunk is added, so a frame can pass the limit by part of its last chunk.
        // Keys the map lacks are skipped without an answer.
        if (o.bytes.size() >= framePiece) send(c, o), o = Out();
    }
    send(c, o);
}

void WorldRole::chunkData(Out& o, ChunkKey key, const ServedChunk& chunk) const {
    switch (knobs.chunkFault) {
    case ChunkFault::none:
        return rec::chunkData(o, key.pos(), chunk.hash, chunk.packed);
    case ChunkFault::wrongHash:
        // One flipped bit is enough to make the hash disagree with intact data.
        return rec::chunkData(o, key.pos(), chunk.hash ^ 1, chunk.packed);
    case ChunkFault::brokenPacking: {
        Bytes cut(chunk.packed.begin(), chunk.packed.end() - 1);
        return rec::chunkData(o, key.pos(), chunk.hash, cut);
    }
    case ChunkFault::oversize: {
        // One byte more than 1 MiB. The hash is computed from these bytes, so it matches and the
        // size is what stands out.
        Bytes big((1u << 20) + 1, 0x11);
        return rec::chunkData(o, key.pos(), contentHashOf(big), lzPack(big.data(), big.size()));
    }
    case ChunkFault::tileTwice: {
        std::vector<OverlayRow> tiles = chunk.tiles;
        // Needs a chunk with at least one tile. Hash and packing are redone, leaving the repeated
        // tile as the only fault.
        tiles.push_back(tiles.front());
        Bytes plain = encodeChunk(tiles);
        return rec::chunkData(o, key.pos(), contentHashOf(plain),
                              lzPack(plain.data(), plain.size()));
    }
    }
}

// A step by the map's rules: refused into a blocked or missing tile; ice
// carries the walker one tile further; a teleport tile sends it to the map's
// target. The own state then carries the step as applied.
void WorldRole::walk(Connection& c, WorldPlayer& p, const Bytes& record) {
    In r(record);
    std::uint16_t step = static_cast<std::uint16_t>(r.get(2));
    std::uint8_t dir = static_cast<std::uint8_t>(r.get(1) & 7);
    // Logged before any answer is chosen, so a test sees steps that are refused or left unanswered
    // too.
    log.steps.push_back(step);
    if (knobs.walks == WalkAnswer::silent) return;
    Pos to = offset(p.pos, deltas[dir]);
    const OverlayRow* tile = map.tileAt(to.x, to.y, to.z);
    Out o;
    if (knobs.walks == WalkAnswer::refuse || !tile || (tile->flags & tileBlocked)) {
        rec::walkReject(o, step, p.pos, dir, 1);
        return send(c, o);
    }
    // Set only for accepted steps; admit sends it again, which tells a resuming client how far its
    // walk got.
    p.lastStep = step;
    // Tested before the mismatch setting, so a teleport tile works under that setting as well.
    if (tile->flags & tileTeleport) {
        p.pos = map.teleportTarget;
        rec::entityTeleport(o, p.id, p.pos, dir);
    } else if (knobs.walks == WalkAnswer::mismatch) {
        // applied, but the walker was pushed back where it stood
    } else if (tile->flags & tileSlide) {
        // Going north from y 3209 onto the small world's ice at 3208 ends at 3207. If the tile
        // beyond is blocked or missing, the walker stays on the ice. That tile's own ice or
        // teleport flag has no effect in this step.
        Pos further = offset(to, deltas[dir]);
        const OverlayRow* next = map.tileAt(further.x, further.y, further.z);
        p.pos = next && !(next->flags & tileBlocked) ? further : to;
    } else {
        p.pos = to;
    }
    rec::selfState(o, p.id, p.pos, step);
    // Acknowledges the step before this one; the cast wraps step 0 to 65535.
    if (knobs.repeatAck) rec::selfState(o, p.id, p.pos, static_cast<std::uint16_t>(step - 1));
    // Runs after the position has changed, so the offers and drops fit the place the walker ended
    // on.
    refreshView(p, o);
    send(c, o);
}

void WorldRole::expireAway() {
    for (WorldPlayer& p : players) {
        if (p.connection || p.token.empty()) continue;
        // Ticks become milliseconds and the window counts seconds: with 50 ms ticks and a window
        // of 30, 600 ticks away still resumes and 601 does not.
        if ((tick_ - p.awaySince) * knobs.tickMs > knobs.resumeWindow * 1000ull) {
            spent_.insert(p.token);
            p.token.clear();
        }
    }
}

void WorldRole::step() {
    for (WorldPlayer& p : players) {
        // Closed connections are let go before the expiry check and the ping, so the time away
        // starts at zero and nothing is sent to them.
        if (p.connection && p.connection->state() == Connection::State::closed) {
            p.connection = nullptr;
            p.awaySince = tick_;
        }
    }
    expireAway();
    // A pingEvery of 0 turns regular pings off.
    if (knobs.pingEvery && tick_ - lastPing_ >= knobs.pingEvery) {
        lastPing_ = tick_;
        ping(static_cast<std::uint32_t>(tick_));
    }
}

void WorldRole::ping(std::uint32_t value) {
    Out o;
    rec::ping(o, value);
    broadcast(o);
}

void WorldRole::bye(const std::string& reason) {
    Out o;
    rec::bye(o, reason);
    for (WorldPlayer& p : players) {
        if (!p.connection) continue;
        send(*p.connection, o);
        p.connection->closeAfterWrite();
        // Detached at once and the token spent, so step does not treat the player as away and it
        // cannot resume.
        p.connection = nullptr;
        spent_.insert(p.token);
        p.token.clear();
    }
}

// Tokens are kept, unlike in bye: step later marks these players as away, and they may resume
// within the window.
void WorldRole::dropConnections() {
    for (WorldPlayer& p : players)
        if (p.connection) p.connection->close("dropped, as asked");
}

void WorldRole::muteConnections() {
    // A muted connection stays open and its records are still handled; only send drops what would
    // go out to it.
    for (WorldPlayer& p : players)
        if (p.connection) muted_.insert(p.connection);
}

void WorldRole::enter(const EntityRow& creature) {
    // Stored as well as announced, so that admit can show the creature to players who enter later.
    creatures[creature.id] = creature;
    Out o;
    rec::entityEnter(o, creature);
    broadcast(o);
}

void WorldRole::leave(std::uint32_t id) {
    creatures.erase(id);
    Out o;
    rec::entityLeave(o, id);
    broadcast(o);
}

void WorldRole::move(std::uint32_t id, std::uint8_t dir, std::uint64_t ticksBefore,
                     std::uint16_t durationMs) {
    auto it = creatures.find(id);
    // The stored position moves at once, whatever the duration. An unknown id changes nothing here
    // but is still broadcast, and the direction goes out unmasked.
    if (it != creatures.end()) it->second.pos = offset(it->second.pos, deltas[dir & 7]);
    Out o;
    rec::entityMove(o, id, dir, ticksBefore, durationMs);
    broadcast(o);
}

void WorldRole::turn(std::uint32_t id, std::uint8_t dir) {
    auto it = creatures.find(id);
    if (it != creatures.end()) it->second.dir = dir;
    Out o;
    rec::entityTurn(o, id, dir);
    broadcast(o);
}

void WorldRole::teleport(std::uint32_t id, Pos pos, std::uint8_t dir) {
    auto it = creatures.find(id);
    if (it != creatures.end()) it->second.pos = pos, it->second.dir = dir;
    Out o;
    rec::entityTeleport(o, id, pos, dir);
    broadcast(o);
}

void WorldRole::square(std::uint32_t id, std::uint8_t color) {
    Out o;
    rec::entitySquare(o, id, color);
    broadcast(o);
}

// Leaves the stored creature as it was, so a later entry still sends the earlier values.
void WorldRole::delta(const DeltaRow& d) {
    Out o;
    rec::entityDelta(o, d);
    broadcast(o);
}

// Tells the clients only: the map's tiles and hash stay as they are, and walks go on using them.
void WorldRole::changeTile(ChunkKey key, std::uint8_t x, std::uint8_t y, std::uint8_t flags,
                           const std::vector<TileItemRow>& items) {
    Out o;
    rec::tileDelta(o, key.pos(), x, y, flags, items);
    broadcast(o);
}

void WorldRole::replaceChunk(ChunkKey key, std::vector<OverlayRow> tiles) {
    map.put(key, std::move(tiles));
    for (WorldPlayer& p : players) {
        if (!p.connection) continue;
        // refreshView skips chunks already held, so the key is forgotten first to get the new hash
        // offered if it is in view. Players without a connection need nothing, as admit clears
        // their set.
        p.offered.erase(key);
        Out o;
        refreshView(p, o);
        send(*p.connection, o);
    }
}

void WorldRole::dropChunks(const std::vector<ChunkKey>& keys) {
    std::vector<ChunkPos> positions;
    for (ChunkKey k : keys) positions.push_back(k.pos());
    for (WorldPlayer& p : players)
        for (ChunkKey k : keys) p.offered.erase(k);
    Out o;
    rec::chunkDrop(o, positions);
    broadcast(o);
}

} // namespace kr::testserver
