// What the world link keeps of the player besides the creatures and the map:
// belongings (inventory, container windows, shop, trade), the party and the
// open chat channels, the player's statistics and own fields, and the
// short-lived visuals (tile effects, missiles, floating texts, speech).
// WorldLink names each of these types as its own member type.
#pragma once

#include "text/utf8.hpp"
#include "world/records.hpp"
#include "world/tile_effects.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kr::net {

struct ItemStack {
    std::uint16_t type = 0;
    // The wire's count; -1 when it does not fit in 32 bits. Held in 64 bits
    // so that counts from 2^31 to 2^32 - 1 stay positive.
    std::int64_t count = 0;
    std::uint8_t tag = 0;
    bool operator==(const ItemStack&) const = default;
};

struct Container {
    bool open = false;
    std::string title;
    std::uint16_t icon = 0;
    std::uint32_t capacity = 0, total = 0, first = 0; // wire values saturate at 2^32 - 1
    bool hasParent = false, paged = false;
    std::vector<ItemStack> items; // the places shown, in order
};

struct Shop {
    struct Good {
        std::uint16_t type = 0;
        std::uint8_t tag = 0;
        std::string name;
        std::uint64_t buy = 0, sell = 0;
    };
    struct Sellable {
        std::uint16_t type = 0;
        std::uint64_t count = 0;
    };
    bool open = false;
    std::vector<Good> goods;
    std::uint64_t balance = 0;
    std::vector<Sellable> sellable;
};

struct TradeSide {
    bool offered = false;
    std::string name;
    std::vector<ItemStack> items;
};

struct Party {
    struct Member {
        std::uint32_t id = 0;
        std::string name;
        bool leader = false, sharing = false;
    };
    std::vector<Member> members;
    std::vector<std::uint32_t> invited, invitedBy;
};

struct Stats {
    std::uint32_t health = 0, healthMax = 0;
    std::uint16_t level = 0;
    std::uint64_t experience = 0;
    std::uint8_t levelPercent = 0;
    std::uint16_t speed = 0;
    std::uint64_t balance = 0;
    std::uint32_t conditions = 0;
};

// The player's fields that the server changes apart from the statistics.
struct OwnLook {
    std::uint16_t look = 0;
    std::uint32_t colors = 0;
    std::uint8_t addons = 0;
    std::uint8_t lightLevel = 0, lightColor = kr::world::kWhiteLight;
};

struct WorldLightLevel {
    std::uint8_t level = 0, color = 0;
};

using ChannelList = std::vector<std::pair<std::uint16_t, std::string>>;

// Inventory slots 0 to 10; the server fills 1 to 10.
constexpr int inventorySlots = 11;
constexpr int containerWindows = 16;
// The places a window keeps. Real containers show tens of places and larger
// ones are paged; the cap keeps a server's inserts from growing a window (and
// the cost of each insert or remove, which moves the places after it) without
// limit. Places past it are not kept.
constexpr std::size_t windowPlaceLimit = 1024;

// Bounds on the rest of what the server's records build up, each far past
// what a real server sends, so that a faulty or hostile one cannot make the
// link hold more and more with every record.
// Names of creatures, speakers and channels are a few words; a longer one is
// cut to this many bytes.
constexpr std::size_t nameLimit = 255;
// A speech bubble shows one chat line, a few hundred bytes at most; the rest
// of a longer line is not shown.
constexpr std::size_t speechLineLimit = 1024;
// Chat tabs: public channels, the own channel and private talks.
constexpr std::size_t openChannelLimit = 256;
// Creatures around the player: a crowded view holds some hundreds.
constexpr std::size_t entityLimit = 16384;
// Effects attached to one creature (or the player): a handful of auras.
constexpr std::size_t attachedEffectLimit = 64;
// What plays in view at one time: tile effects, missiles and floating texts
// (each list alone), and speech bubbles, of which a view shows some tens.
constexpr std::size_t visualLimit = 4096;
constexpr std::size_t speechLimit = 512;

// The text cut to at most `limit` bytes, never inside a UTF-8 character.
inline std::string_view cutText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    for (int i = 0; i < 3 && end > 0 && kr::text::isContinuation(std::uint8_t(text[end])); ++i)
        --end;
    return text.substr(0, end);
}

struct Belongings {
    std::array<ItemStack, inventorySlots> inventory{};
    std::array<Container, containerWindows> windows{};
    Shop shop;
    TradeSide own, other;
    Party party;
    ChannelList channels; // in the order they were opened
};

// Records that the map scene draws for a short while; pruned every tick.
struct Visuals {
    kr::world::TileEffects effects;
    std::vector<kr::world::Missile> missiles;
    std::vector<kr::world::FloatingText> texts;
    double averages[2] = {0, 0}; // running averages of number kinds 0 and 1
    std::vector<kr::world::Speech> speeches;
    std::vector<std::uint16_t> selfEffects; // attached to the player
};

} // namespace kr::net
