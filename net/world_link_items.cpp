// The player's belongings as the server reports them: inventory slots, the
// sixteen container windows with their deltas, the open shop and both sides
// of a trade.
#include "net/world_link.hpp"

#include <algorithm>
#include <cstdint>

namespace kr::net {

namespace {

ItemStack stackOf(const wire::ItemStack& w) {
    // A count beyond 32 bits is kept as -1: 4294967295 stays as it is, 4294967296 becomes -1.
    std::int64_t count = w.count > UINT32_MAX ? -1 : static_cast<std::int64_t>(w.count);
    return {w.type, count, w.tag};
}

void copyStacks(const std::vector<wire::ItemStack>& from, std::vector<ItemStack>& to,
                std::size_t limit = SIZE_MAX) {
    // The old content is replaced, not added to; stacks beyond the limit are left out and the
    // order is kept.
    to.clear();
    std::size_t n = std::min(from.size(), limit);
    to.reserve(n);
    for (std::size_t i = 0; i < n; ++i) to.push_back(stackOf(from[i]));
}

// Clamps to the largest 32-bit value, where a plain cast of 4294967297 would give 1.
std::uint32_t saturated(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

// One delta operation on the places shown: 0 insert, 1 replace, 2 remove. An
// insert into a window that holds its limit is not kept.
void applyChange(std::vector<ItemStack>& items, const wire::ContainerChange& c) {
    bool withItem = c.flags & 0x01;
    std::size_t n = items.size();
    // An index past the end appends: with three items, index 9 inserts at place 3.
    if (c.op == 0 && withItem && n < windowPlaceLimit)
        items.insert(items.begin() +
                         static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.index, n)),
                     stackOf(c.item));
    else if (c.op == 1 && withItem && c.index < n)
        items[c.index] = stackOf(c.item);
    else if (c.op == 2 && c.index < n)
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(c.index));
}

} // namespace

void WorldLink::handle(const wire::InventorySet& m) {
    // Slot 0 is not used, and a slot past the array is ignored. Below, a message without the item
    // bit empties its slot.
    if (m.slot == 0 || m.slot >= inventorySlots) return;
    belongings_.inventory[m.slot] = (m.flags & 0x01) ? stackOf(m.item) : ItemStack{};
}

// Opening a window that is already open overwrites its fields and items, so no close is needed in
// between.
void WorldLink::handle(const wire::ContainerOpen& m) {
    if (m.window >= containerWindows) return;
    ++counters_.windowsOpened;
    Container& w = belongings_.windows[m.window];
    w.open = true;
    w.title = m.title;
    w.icon = m.icon;
    w.capacity = saturated(m.capacity);
    w.total = saturated(m.total);
    w.first = saturated(m.first);
    w.hasParent = m.flags & 0x01;
    w.paged = m.flags & 0x02;
    // The items kept are capped, while total above stays as the server gave it.
    copyStacks(m.items, w.items, windowPlaceLimit);
}

void WorldLink::handle(const wire::ContainerClose& m) {
    if (m.window < containerWindows) belongings_.windows[m.window] = Container();
}

void WorldLink::handle(const wire::ContainerDelta& m) {
    if (m.window >= containerWindows) return;
    Container& w = belongings_.windows[m.window];
    // Changes apply in order, each index counting in the list the one before left: removing place
    // 0 twice from A, B, C leaves C.
    for (const wire::ContainerChange& c : m.changes) applyChange(w.items, c);
    // A window without pages shows all it holds, so its total follows the list; a paged one keeps
    // the total it was opened with.
    if (!w.paged) w.total = saturated(w.items.size());
}

// Only the goods are replaced here; the balance and what the player can sell come with ShopGoods.
void WorldLink::handle(const wire::ShopOpen& m) {
    Shop& shop = belongings_.shop;
    shop.open = true;
    shop.goods.clear();
    for (const wire::ShopItem& g : m.goods)
        shop.goods.push_back({g.type, g.tag, g.name, g.buy, g.sell});
    if (onShop) onShop("open");
}

void WorldLink::handle(const wire::ShopGoods& m) {
    Shop& shop = belongings_.shop;
    shop.balance = m.balance;
    shop.sellable.clear();
    for (const wire::Sellable& s : m.sellable) shop.sellable.push_back({s.type, s.count});
    if (onShop) onShop("goods");
}

void WorldLink::handle(const wire::ShopClose&) {
    belongings_.shop = Shop();
    if (onShop) onShop("close");
}

void WorldLink::handle(const wire::TradeOffer& m) {
    // Each side's offer comes in its own message, and bit 0x01 marks the player's. acceptTrade
    // needs both to have arrived.
    TradeSide& side = (m.flags & 0x01) ? belongings_.own : belongings_.other;
    side.offered = true;
    side.name = m.name;
    copyStacks(m.items, side.items);
    if (onTrade) onTrade("offer");
}

void WorldLink::handle(const wire::TradeClose&) {
    // Both sides are emptied before the callback, so a listener finds no offer.
    belongings_.own = TradeSide();
    belongings_.other = TradeSide();
    if (onTrade) onTrade("close");
}

// Agreement changes no state; the offers stay until the trade closes.
void WorldLink::handle(const wire::TradeAgreed&) {
    if (onTrade) onTrade("agreed");
}

} // namespace kr::net
