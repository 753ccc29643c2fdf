// The overlay's own store and its answers as a world source: each query asks
// the inner source first, then adds what scripts made. Nothing is copied
// while the overlay has nothing to add to a query.
#include "world/overlay.hpp"

#include <algorithm>

namespace kr::world {

void Overlay::tick(double now) {
    // Set first because everything added until the next tick takes its start time from clock_.
    clock_ = now;
    // The comparison is strict: an effect started at 10 is still held at 14 and goes at the first
    // tick after that.
    effects_.dropIf([now](const TileEffect& e) { return now - e.start > kEffectSeconds; });
    std::erase_if(texts_, [now](const FloatingText& t) { return now - t.start > t.duration; });
    std::erase_if(attachments_, [this, now](const Attachment& a) {
        // An until of 0 marks an attachment without an end, so it has to be excluded before the
        // comparison with now.
        bool ended = a.until > 0 && a.until <= now;
        if (ended) forget(a);
        return ended;
    });
    // Lists of bearers left without attachments go only here, so that a list
    // handed out earlier in the frame outlives a detach.
    for (auto it = worn_.begin(); it != worn_.end();) {
        // Lists of bearers that still have attachments are emptied too, but their entries stay,
        // and wornList fills them again on demand.
        it->second.list.clear();
        it = it->second.count == 0 ? worn_.erase(it) : std::next(it);
    }
}

bool Overlay::addEffect(int x, int y, int z, std::uint16_t effect) {
    if (!validTile(x, y, z) || effects_.size() >= kMaxEffects) return false;
    TileEffect e;
    e.effect = effect;
    e.start = clock_;
    effects_.add(x, y, z, e);
    return true;
}

// Two limits apply, the whole store first and then the owner's share. Owner 0 is counted like any
// other owner. Ids start at 1, which leaves 0 free to mean refusal.
std::int64_t Overlay::attach(Bearer bearer, std::uint16_t effect, double seconds, int owner) {
    if (attachments_.size() >= kMaxAttachments) return 0;
    auto mine = std::count_if(attachments_.begin(), attachments_.end(),
                              [owner](const Attachment& a) { return a.owner == owner; });
    if (std::size_t(mine) >= kMaxOwnerAttachments) return 0;
    Attachment a;
    a.id = nextId_++;
    a.owner = owner;
    a.bearer = bearer;
    a.effect = effect;
    // With the clock at 12, 3 seconds gives 15; zero or negative seconds gives 0, which tick never
    // expires.
    a.until = seconds > 0 ? clock_ + seconds : 0;
    attachments_.push_back(a);
    // Creates the bearer's entry with a count of 0 if there is none. Each attachment in the store
    // adds one here, and whatever removes it must call forget.
    ++worn_[bearer.key()].count;
    return a.id;
}

// Uses find so that asking creates no entry. An entry with a count of 0 can linger until the next
// tick, hence the second test.
bool Overlay::wears(Bearer b) const {
    auto it = worn_.find(b.key());
    return it != worn_.end() && it->second.count > 0;
}

// Lowers the count only; the entry and its list are left for tick. The test for a count above 0
// keeps the unsigned number from wrapping.
void Overlay::forget(const Attachment& a) {
    auto it = worn_.find(a.bearer.key());
    if (it != worn_.end() && it->second.count > 0) --it->second.count;
}

bool Overlay::detach(std::int64_t id, int owner) {
    auto gone = std::erase_if(attachments_, [&](const Attachment& a) {
        bool match = a.id == id && (owner == 0 || a.owner == owner);
        // The predicate runs exactly once for each element, so the count drops once per removed
        // attachment.
        if (match) forget(a);
        return match;
    });
    return gone > 0;
}

// Here owner 0 is no wildcard as it is in detach: it removes only the attachments made with owner
// 0.
void Overlay::detachOwner(int owner) {
    std::erase_if(attachments_, [&](const Attachment& a) {
        if (a.owner == owner) forget(a);
        return a.owner == owner;
    });
}

bool Overlay::addText(int x, int y, int z, std::string_view text, std::uint32_t rgb) {
    if (!validTile(x, y, z) || texts_.size() >= kMaxTexts) return false;
    FloatingText t;
    t.x = x, t.y = y, t.z = z;
    t.text = std::string(text);
    t.start = clock_;
    t.kind = 4;
    t.duration = 1.3;
    // An alpha of 0 would select paletteColor instead, so it is forced on: 0x000000FF, plain red,
    // becomes 0xFF0000FF.
    t.color = rgb | 0xFF000000u;
    texts_.push_back(std::move(t));
    return true;
}

bool Overlay::addNumberText(int x, int y, int z, std::string_view text, std::uint8_t paletteColor) {
    if (!validTile(x, y, z) || texts_.size() >= kMaxTexts) return false;
    FloatingText t;
    t.x = x, t.y = y, t.z = z;
    t.text = std::string(text);
    t.paletteColor = paletteColor;
    t.start = clock_;
    // Needs text and paletteColor set beforehand, and comes before the merge so that the text is
    // handed over with its value and kind. color stays 0, which selects paletteColor.
    t.classify();
    addFloatingText(texts_, std::move(t), averages_);
    return true;
}

bool Overlay::chunk(int cx, int cy, int z, Chunk& out) {
    return inner_ && inner_->chunk(cx, cy, z, out);
}
// Forwarded separately because the inherited version would fall back to chunk and never reach the
// inner source's own loadChunk.
bool Overlay::loadChunk(int cx, int cy, int z, Chunk& out) {
    return inner_ && inner_->loadChunk(cx, cy, z, out);
}
// The overlay adds no tiles, so the inner source's counters describe the chunks completely.
std::uint64_t Overlay::chunkRevision() { return inner_ ? inner_->chunkRevision() : 0; }
std::uint64_t Overlay::tileRevision() { return inner_ ? inner_->tileRevision() : 0; }
const std::vector<Missile>* Overlay::missiles() { return inner_ ? inner_->missiles() : nullptr; }
const std::vector<Speech>* Overlay::speeches() { return inner_ ? inner_->speeches() : nullptr; }
std::uint32_t Overlay::targetId() { return inner_ ? inner_->targetId() : 0; }
std::uint32_t Overlay::followId() { return inner_ ? inner_->followId() : 0; }
std::int32_t Overlay::selfHealthPercent() { return inner_ ? inner_->selfHealthPercent() : 100; }
// Without an inner source color is left as the caller preset it.
std::uint8_t Overlay::selfLight(std::uint8_t& color) {
    return inner_ ? inner_->selfLight(color) : 0;
}

// The bearer's list since the last tick, refilled: its own effects, then the
// effect of each of its attachments in the order they were made.
const std::vector<std::uint16_t>* Overlay::wornList(Bearer b,
                                                    const std::vector<std::uint16_t>* own) {
    std::vector<std::uint16_t>& list = worn_[b.key()].list;
    // Clearing the list would destroy its own input if the caller passed this very list, so it is
    // returned as it stands.
    if (own == &list) return own;
    // Rebuilt on each call, so a pointer handed out earlier for the same bearer shows the new
    // contents. The vector object stays put even when its elements are reallocated.
    list.clear();
    if (own) list.insert(list.end(), own->begin(), own->end());
    for (const Attachment& a : attachments_)
        if (a.bearer == b) list.push_back(a.effect);
    return &list;
}

void Overlay::creaturesAt(int x, int y, int z, std::vector<CreatureView>& out) {
    // out may already hold creatures from earlier calls; only those appended by the inner source
    // are touched.
    std::size_t from = out.size();
    if (inner_) inner_->creaturesAt(x, y, z, out);
    if (attachments_.empty()) return;
    for (std::size_t i = from; i < out.size(); ++i) {
        CreatureView& v = out[i];
        // Creatures of the creature file all have id 0, so that id cannot single one out.
        if (v.id == 0 || !wears(Bearer::creature(v.id))) continue;
        v.effects = wornList(Bearer::creature(v.id), v.effects);
    }
}

const std::vector<std::uint16_t>* Overlay::selfEffects() {
    const std::vector<std::uint16_t>* own = inner_ ? inner_->selfEffects() : nullptr;
    // Without attachments the inner list is passed on uncopied, and may be null.
    if (!wears(Bearer::player())) return own;
    return wornList(Bearer::player(), own);
}

const std::vector<FloatingText>* Overlay::texts() {
    const std::vector<FloatingText>* own = inner_ ? inner_->texts() : nullptr;
    if (texts_.empty()) return own;
    // merged_ is reused, so each call that builds it replaces what an earlier returned pointer
    // shows. The overlay's texts follow the inner ones.
    merged_.clear();
    if (own) merged_.insert(merged_.end(), own->begin(), own->end());
    merged_.insert(merged_.end(), texts_.begin(), texts_.end());
    return &merged_;
}

void Overlay::effectsAt(int x, int y, int z, std::vector<TileEffect>& out) {
    if (inner_) inner_->effectsAt(x, y, z, out);
    if (const auto* list = effects_.at(x, y, z)) out.insert(out.end(), list->begin(), list->end());
}

void Overlay::effectsIn(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out) {
    // Marks where this query's results begin, so that the sort leaves earlier contents of out
    // alone.
    std::size_t from = out.size();
    if (inner_) inner_->effectsIn(z, x0, y0, x1, y1, out);
    if (effects_.empty()) return;
    effects_.collect(z, x0, y0, x1, y1, out);
    // Both parts are in order but stand one after the other: inner effects at y 1 and 3 followed
    // by an own one at y 2 must become 1, 2, 3. The sort is stable, so on a shared tile inner
    // effects stay ahead of the overlay's.
    sortByPlace(out, from, scratch_);
}

} // namespace kr::world
