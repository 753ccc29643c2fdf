// The world link's entities and the player's own steps: the own-state and
// walk answers that confirm or correct predicted steps, creatures that enter,
// walk, turn, teleport and leave (at most the entity limit of them), the tile
// index that finds them, and the step interpolation the map scene draws.
#include "net/client_messages.hpp"
#include "net/world_link.hpp"

#include <algorithm>

namespace kr::net {

namespace {

// A creature's queue of steps still to be drawn holds at most this many; the move handler drops
// the oldest beyond it.
constexpr std::size_t maxSteps = 4;

// dx and dy are tile offsets with y growing southward; facing counts 0 north, 1 east, 2 south, 3
// west.
struct Direction {
    int dx, dy;
    std::uint8_t facing;
};
// Wire direction codes 0..7; diagonals face east or west.
constexpr Direction directions[8] = {{0, -1, 0}, {1, 0, 1}, {0, 1, 2},  {-1, 0, 3},
                                     {1, -1, 1}, {1, 1, 1}, {-1, 1, 3}, {-1, -1, 3}};

// The mask keeps any byte inside the table of eight, so a code of 9 reads entry 1, east.
const Direction& directionOf(std::uint8_t code) { return directions[code & 7]; }

// A look of 0 means none is set, and the base look stands in for it.
std::uint16_t lookOf(const wire::Outfit& o) { return o.look != 0 ? o.look : o.baseLook; }

} // namespace

// x, y and floor are where the step is expected to land. The sequence number is raised first, so
// the stored prediction and the message carry the same one and confirmStep can match the answer to
// it. Walking by hand also ends any following.
void WorldLink::sendWalk(int dx, int dy, int x, int y, int floor) {
    if (state_ != inWorld) return;
    ++stepSequence_;
    followId_ = 0;
    predictions_.push_back({stepSequence_, x, y, floor});
    writeWalk(session_.pending(), stepSequence_, walkDirection(dx, dy));
    ++counters_.stepsSent;
    sendNow();
}

void WorldLink::handle(const wire::SelfState& m) {
    ownX_ = m.position.x, ownY_ = m.position.y, ownFloor_ = m.position.floor;
    // The first own state outside the world names the player's entity and enters the world; the id
    // is set before enterWorld runs. No prediction is checked on this path.
    if (state_ != inWorld) {
        ownId_ = m.entity;
        enterWorld();
        return;
    }
    confirmStep(m);
}

// Steps up to the acknowledged one are settled; the acknowledged one must
// have landed where it was predicted. Sequence numbers compare as 16-bit
// serial numbers, so an own state that repeats an older step keeps the newer
// predictions waiting.
void WorldLink::confirmStep(const wire::SelfState& m) {
    while (!predictions_.empty()) {
        const Prediction& p = predictions_.front();
        // The 16-bit difference survives wrap-around: step 2 against sequence 65535 gives 3, so
        // that prediction is older and settled, while step 65535 against sequence 2 gives -3 and
        // it keeps waiting.
        auto age = static_cast<std::int16_t>(static_cast<std::uint16_t>(m.step - p.sequence));
        if (age < 0) return;
        if (age > 0) {
            predictions_.pop_front();
            continue;
        }
        // A prediction with a negative floor left the floor open, so only x and y have to agree.
        bool landed = p.x == m.position.x && p.y == m.position.y &&
                      (p.floor < 0 || p.floor == m.position.floor);
        if (landed) {
            predictions_.pop_front();
            return;
        }
        // The later predictions go too, as they followed a step that ended elsewhere. They are
        // cleared before the callback, so a step sent from inside it stays queued.
        predictions_.clear();
        ++counters_.corrections;
        if (onCorrection) onCorrection(m.position.x, m.position.y, m.position.floor);
        return;
    }
}

// A refusal needs no matching: the server's position is taken, every waiting prediction is
// dropped, and it counts as a refused step instead of a correction.
void WorldLink::handle(const wire::WalkReject& m) {
    ownX_ = m.position.x, ownY_ = m.position.y, ownFloor_ = m.position.floor;
    predictions_.clear();
    ++counters_.stepsRefused;
    if (onCorrection) onCorrection(ownX_, ownY_, ownFloor_);
}

// The tile is found from the position stored in the entity, so this has to run before that
// position changes. A tile's list is erased once empty, which keeps the index to occupied tiles.
void WorldLink::unplace(std::uint32_t id, const Entity& e) {
    auto t = tileIndex_.find(tileKeyOf(e.x, e.y, e.floor));
    if (t == tileIndex_.end()) return;
    std::erase(t->second, id);
    if (t->second.empty()) tileIndex_.erase(t);
}

// Sets the position and the index entry together, so that a later unplace finds the same tile. It
// does not remove an earlier entry; a creature already placed has to go through unplace first.
void WorldLink::place(std::uint32_t id, Entity& e, int x, int y, int floor) {
    e.x = x, e.y = y, e.floor = floor;
    tileIndex_[tileKeyOf(x, y, floor)].push_back(id);
    counters_.entities = entities_.size();
}

// A server that shows more creatures than the entity limit ends the link: the
// world it shows could no longer be held whole, and a creature left out would
// be one the player cannot see.
void WorldLink::handle(const wire::EntityEnter& m) {
    // A creature already held may enter again at the limit, because it replaces its own entry and
    // the table does not grow.
    if (entities_.size() >= entityLimit && !entities_.contains(m.entity))
        return fail("the server sent more creatures than the client keeps");
    auto [it, fresh] = entities_.try_emplace(m.entity);
    Entity& e = it->second;
    // The old tile entry has to go before the reset below wipes the position it is found by.
    if (!fresh) unplace(m.entity, e);
    e = Entity();
    e.look = lookOf(m.outfit);
    e.colors = m.outfit.colours;
    e.addons = m.outfit.addons;
    e.kind = m.kind;
    e.owner = m.owner;
    e.speed = m.speed;
    e.name = cutText(m.name, nameLimit);
    e.facing = directionOf(m.direction).facing;
    e.health = m.healthPercent;
    e.lightLevel = m.lightLevel;
    e.lightColor = m.lightColour;
    e.effects.assign(m.effects.begin(),
                     m.effects.begin() + std::min(m.effects.size(), attachedEffectLimit));
    place(m.entity, e, m.position.x, m.position.y, m.position.floor);
    if (onEntity) onEntity(m.entity, true);
}

void WorldLink::handle(const wire::EntityLeave& m) {
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    // The entity's position is needed here, so the index entry goes before the entity. The
    // callback comes last, when a lookup of the id already finds nothing.
    unplace(m.entity, it->second);
    entities_.erase(it);
    if (onEntity) onEntity(m.entity, false);
}

// The creature belongs to its new tile at once; only the drawing lags behind, through a queued
// step that runs from the old tile to the new one.
void WorldLink::handle(const wire::EntityMove& m) {
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    Entity& e = it->second;
    const Direction& d = directionOf(m.direction);
    int fromX = e.x, fromY = e.y;
    unplace(m.entity, e);
    place(m.entity, e, e.x + d.dx, e.y + d.dy, e.floor);
    // The smaller value is subtracted so the unsigned tick cannot wrap: with last tick 5 and 8
    // ticks before, the step began at tick 0.
    std::uint64_t began = lastServerTick_ - std::min(lastServerTick_, m.ticksBefore);
    double start = clock_.toLocal(clock_.serverSeconds(began), now_);
    // Steps never overlap: if the last one starts at 10.0 and takes 0.4 seconds, a step due at
    // 10.2 starts at 10.4.
    if (!e.steps.empty()) start = std::max(start, e.steps.back().start + e.steps.back().duration);
    // The closing false and 2 say that no turn is waiting; the 2 is not read until a turn sets the
    // flag and overwrites it.
    e.steps.push_back({fromX, fromY, e.x, e.y, start, m.durationMs / 1000.0, d.facing, false, 2});
    // A fifth step pushes out the first even if it is unfinished, and the creature keeps that
    // step's facing.
    while (e.steps.size() > maxSteps) {
        e.facing = e.steps.front().facing;
        e.steps.pop_front();
    }
}

// Removes each step whose end has passed and hands its facing to the creature. Drawing reads only
// the front step, so the queue has to be expired up to now_ for the step under way to be the one
// shown.
void WorldLink::expireSteps() {
    for (auto& [id, e] : entities_) {
        while (!e.steps.empty() && now_ >= e.steps.front().start + e.steps.front().duration) {
            const Step& s = e.steps.front();
            e.facing = s.turned ? s.facingAfter : s.facing;
            e.steps.pop_front();
        }
    }
}

void WorldLink::handle(const wire::EntityTurn& m) {
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    Entity& e = it->second;
    std::uint8_t facing = directionOf(m.direction).facing;
    if (e.steps.empty()) {
        e.facing = facing;
        return;
    }
    // A turn that arrives during steps waits on the last queued one, so the creature walks them
    // out before it turns; expireSteps then applies the facing.
    e.steps.back().turned = true;
    e.steps.back().facingAfter = facing;
}

// Moves the player without a callback, because the caller chooses which one to tell.
void WorldLink::correct(int x, int y, int floor) {
    ownX_ = x, ownY_ = y, ownFloor_ = floor;
    predictions_.clear();
    ++counters_.corrections;
}

void WorldLink::handle(const wire::EntityTeleport& m) {
    const wire::Position& p = m.position;
    if (m.entity == ownId_) {
        correct(p.x, p.y, p.floor);
        // onCorrection is told of a teleport only when no onTeleport is set.
        if (onTeleport)
            onTeleport(p.x, p.y, p.floor);
        else if (onCorrection)
            onCorrection(p.x, p.y, p.floor);
        return;
    }
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    Entity& e = it->second;
    unplace(m.entity, e);
    place(m.entity, e, p.x, p.y, p.floor);
    // Left in place, the old steps would draw the creature sliding from its former tiles, since
    // offsets are measured from the new position.
    e.steps.clear();
    e.facing = directionOf(m.direction).facing;
}

// The player's own deltas are the own state's business; bits 2 and 5 carry
// fields the link reads and does not keep.
void WorldLink::handle(const wire::EntityDelta& m) {
    if (m.entity == ownId_) return handleOwnDelta(m);
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    Entity& e = it->second;
    // Each bit guards one group of fields, and a group without its bit keeps its old value: flags
    // 0x12 change the outfit and the speed, nothing else.
    if (m.flags & 0x01) e.health = m.healthPercent;
    if (m.flags & 0x02) {
        e.look = lookOf(m.outfit);
        e.colors = m.outfit.colours;
        e.addons = m.outfit.addons;
    }
    if (m.flags & 0x08) e.lightLevel = m.lightLevel, e.lightColor = m.lightColour;
    if (m.flags & 0x10) e.speed = m.speed;
    if (m.flags & 0x40) e.name = cutText(m.name, nameLimit);
}

void WorldLink::handle(const wire::EntitySquare& m) {
    auto it = entities_.find(m.entity);
    if (it == entities_.end()) return;
    it->second.squareColor = m.color;
    // The square lasts one second of local time; another one within it replaces the colour and
    // starts the second again.
    it->second.squareUntil = now_ + 1.0;
}

void WorldLink::forgetEntities() {
    // Listeners are told while the entities still exist, so a lookup inside the callback works,
    // but the callback must not add or remove entities during this loop.
    if (onEntity)
        for (const auto& [id, e] : entities_) onEntity(id, false);
    entities_.clear();
    tileIndex_.clear();
}

double WorldLink::stepProgress(const Step& s) const {
    // A step without duration counts as finished, which also avoids dividing by zero. Otherwise a
    // step from 10.0 lasting 0.4 is at 0.25 when now_ is 10.1, and at 0 before it starts.
    if (s.duration <= 0) return 1.0;
    return std::clamp((now_ - s.start) / s.duration, 0.0, 1.0);
}

// Appends to out without clearing it. Creatures are found by the tile they have already moved to,
// even while they are drawn short of it.
void WorldLink::creaturesAt(int x, int y, int floor, std::vector<kr::world::CreatureView>& out) {
    auto t = tileIndex_.find(tileKeyOf(x, y, floor));
    if (t == tileIndex_.end()) return;
    for (std::uint32_t id : t->second) {
        auto it = entities_.find(id);
        if (it == entities_.end()) continue;
        const Entity& e = it->second;
        kr::world::CreatureView& v = out.emplace_back();
        v.id = id;
        v.look = e.look;
        v.outfit.colors = e.colors;
        v.outfit.addons = e.addons;
        v.facing = e.facing;
        v.name = e.name;
        v.healthPercent = static_cast<std::int32_t>(e.health);
        if (!e.steps.empty()) {
            const Step& s = e.steps.front();
            double p = stepProgress(s);
            // Until a queued step begins, the creature keeps the facing it stood with.
            if (now_ >= s.start) v.facing = s.facing;
            v.stepProgress = static_cast<float>(p);
            // The offset is how far the drawn point lies short of the creature's tile: on x 11, a
            // quarter into a step from 10 to 11, it is 11 - 10.25 = 0.75, shrinking to 0.
            v.offsetX = static_cast<float>(e.x - (s.fromX + (s.toX - s.fromX) * p));
            v.offsetY = static_cast<float>(e.y - (s.fromY + (s.toY - s.fromY) * p));
        }
        // This points into the entity itself, so it must not be kept after the creature leaves or
        // enters anew.
        v.effects = e.effects.empty() ? nullptr : &e.effects;
        v.person = e.kind == 0 || e.kind == 3;
        v.npc = e.kind == 3;
        // Without the check for 0, every creature without an owner would count as the player's
        // while the own id is unknown.
        v.mine = ownId_ != 0 && e.owner == ownId_;
        v.owned = e.owner != 0;
        v.squareColor = now_ < e.squareUntil ? e.squareColor : -1;
        v.lightLevel = e.lightLevel;
        v.lightColor = e.lightColor;
    }
}

// Returns false for an unknown id and leaves the outputs untouched. With several steps queued, the
// target is the front step's end, not the creature's final tile; a standing creature reports its
// tile twice and progress 1.
bool WorldLink::entityStep(std::uint32_t id, int& toX, int& toY, int& floor, double& fromX,
                           double& fromY, double& progress) const {
    auto it = entities_.find(id);
    if (it == entities_.end()) return false;
    const Entity& e = it->second;
    floor = e.floor;
    if (e.steps.empty()) {
        toX = e.x, toY = e.y, fromX = e.x, fromY = e.y, progress = 1.0;
        return true;
    }
    const Step& s = e.steps.front();
    toX = s.toX, toY = s.toY, fromX = s.fromX, fromY = s.fromY;
    progress = stepProgress(s);
    return true;
}

void WorldLink::listEntities(std::vector<EntitySummary>& out) const {
    for (const auto& [id, e] : entities_)
        out.push_back(
            {id, e.kind, e.name, e.x, e.y, e.floor, e.health, e.look, e.owner, e.colors, e.addons});
}

// Null for an unknown id; the pointer must not outlive the creature's stay in the table.
const WorldLink::Entity* WorldLink::entity(std::uint32_t id) const {
    auto it = entities_.find(id);
    return it == entities_.end() ? nullptr : &it->second;
}

} // namespace kr::net
