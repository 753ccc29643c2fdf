// The player's own state: statistics by flag group, condition bits, the world
// light, death and a lost target, the look and light from EntityDelta about
// the own id; the health percentage and own light the map scene reads; and
// the reset of what a session showed beyond its entities and chunks.
#include "net/world_link.hpp"

namespace kr::net {

void WorldLink::handle(const wire::Stats& m) {
    if (m.flags & 0x01) stats_.health = m.health, stats_.healthMax = m.healthMax;
    if (m.flags & 0x02) {
        stats_.level = m.level;
        stats_.experience = m.experience;
        stats_.levelPercent = m.levelPercent;
    }
    if (m.flags & 0x04) stats_.speed = m.speed;
    if (m.flags & 0x08) stats_.balance = m.balance;
}

void WorldLink::handle(const wire::Conditions& m) { stats_.conditions = m.bits; }

void WorldLink::handle(const wire::WorldLight& m) { worldLight_ = {m.level, m.color}; }

void WorldLink::handle(const wire::Death& m) {
    targetId_ = 0;
    if (onDeath) onDeath(m.text);
}

void WorldLink::handle(const wire::TargetLost&) {
    targetId_ = followId_ = 0;
    if (onTargetLost) onTargetLost();
}

// Health, speed, name and the ignored fields of the player's own delta stay
// with the own state's other messages.
void WorldLink::handleOwnDelta(const wire::EntityDelta& m) {
    if (m.flags & 0x08) ownLook_.lightLevel = m.lightLevel, ownLook_.lightColor = m.lightColour;
    if (!(m.flags & 0x02)) return;
    ownLook_.look = m.outfit.look != 0 ? m.outfit.look : m.outfit.baseLook;
    ownLook_.colors = m.outfit.colours;
    ownLook_.addons = m.outfit.addons;
    if (onSelfLook) onSelfLook();
}

std::int32_t WorldLink::selfHealthPercent() {
    if (stats_.healthMax == 0) return 100;
    return static_cast<std::int32_t>(std::uint64_t(stats_.health) * 100 / stats_.healthMax);
}

std::uint8_t WorldLink::selfLight(std::uint8_t& color) {
    color = ownLook_.lightColor;
    return ownLook_.lightLevel;
}

// Kept: the trade sides, statistics, look, the player's light and the world
// light, until the server changes them.
void WorldLink::forgetShown() {
    visuals_.effects.clear();
    visuals_.missiles.clear();
    visuals_.texts.clear();
    visuals_.speeches.clear();
    visuals_.selfEffects.clear();
    targetId_ = followId_ = 0;
    belongings_.inventory.fill(ItemStack{});
    for (Container& w : belongings_.windows) w = Container();
    belongings_.shop = Shop();
    belongings_.party = Party();
    belongings_.channels.clear();
}

} // namespace kr::net
