// The sprite store's pages and outlines: page slots given out least recently
// used first, pages read by three loader threads (or on the main thread when
// the loaders are off) and uploaded at most four a frame, and outlines
// computed once per sprite and cached.
#include "assets/page_name.hpp"
#include "assets/sprites.hpp"
#include "base/threads.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace kr::assets {

// Requests and finished work shared by the main thread and the loaders.
struct Sprites::LoaderState {
    std::array<std::thread, kLoaders> threads;
    std::mutex mutex;
    // Signalled once for each queued request, and to all loaders when `stop` is set.
    std::condition_variable wake;
    std::deque<std::uint16_t> pageRequests;
    // A page that could not be read is queued here too, with empty bytes, so that the main thread
    // can mark it `Failed`.
    std::deque<std::pair<std::uint16_t, kw::Bytes>> finishedPages;
    std::deque<std::uint32_t> extentRequests;
    std::deque<std::pair<std::uint32_t, SpriteExtents>> finishedExtents;
    std::vector<kw::Bytes> spare; // page buffers handed back for reuse
    // Raised in the same locked step that takes a request off its queue, so `loadersIdle` cannot
    // see empty queues while a request is still being worked on.
    std::int64_t busy = 0;
    bool stop = false;
};

namespace {

// Page states kept at most: a rectangle names pages 0 to 65534.
constexpr std::uint32_t kMostPages = SpriteRect::kEmpty;
// Buffers handed back beyond this number are freed instead of kept.
constexpr std::size_t kSpareBuffers = 8;

// An entry that cannot be read because its blocks are sealed and no pack key
// is installed: a missing option, not a damaged file.
bool sealedWithoutKey(const kw::PackReader& pack, std::string_view name) {
    // Used once a read has failed, to choose the message. A missing entry or an installed key
    // answers false, so the failure is then reported as an unreadable table.
    const kw::PackEntry* entry = pack.find(name);
    if (!entry || kw::packKey()) return false;
    for (std::uint32_t block : entry->blocks)
        if (block < pack.blocks.size() && pack.blocks[block].flags & kw::kBlockSealed) return true;
    return false;
}

} // namespace

// FNV-1a over the number's four bytes, lowest first. Shifting the bytes out gives the same hash
// whatever the machine's byte order.
std::size_t Sprites::SpriteHash::operator()(std::uint32_t sprite) const {
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < 4; ++i) h = (h ^ ((sprite >> (8 * i)) & 0xFF)) * 16777619u;
    return h;
}

Sprites::Sprites() = default;

// The loaders use this object and must be joined before its members go; destroying a `std::thread`
// that is still joinable ends the program.
Sprites::~Sprites() { setLoading(false); }

bool Sprites::open(const std::string& path, std::string& error) {
    // The loaders read `pack_` and `table_` without a lock, so they are joined before either is
    // replaced. They stay off afterwards: the caller turns loading on again, and calls
    // `reservePages` again because the slots are dropped too.
    setLoading(false);
    table_ = ObjectTable{};
    pageState_.clear();
    slots_.clear();
    extentsCache_.clear();
    if (!pack_.open(path)) return error = "cannot open the pack " + path, false;
    kw::Bytes bytes;
    if (!pack_.read("objects", bytes) || !table_.read(bytes)) {
        error = sealedWithoutKey(pack_, "objects")
                    ? "the pack is sealed: give its key with --pack-key"
                    : "the pack has no object table this client can read";
        return false;
    }
    // Pages past the limit get no state, and `pageSlot` answers -1 for them. The limit also lets a
    // page number fit the 16 bits of a request.
    pageState_.assign(std::min(table_.pages, kMostPages), Absent);
    return true;
}

bool Sprites::reservePages(render::Device& device, std::int32_t n) {
    n = std::max(n, 8);
    if (table_.pages >= 8 && table_.pages < std::uint32_t(n)) n = std::int32_t(table_.pages);
    if (!device.makePages(std::int32_t(kPageSize), n)) return false;
    slots_.assign(std::size_t(n), PageSlot{});
    // The new slots are empty, so resident pages become absent, and failed ones get another try. A
    // page marked `Loading` keeps its mark: its bytes are still on the way, and `takeFinished`
    // drops pages without it.
    for (std::int32_t& s : pageState_)
        if (s != Loading) s = Absent;
    slotsFilled_ = 0;
    return true;
}

std::int32_t Sprites::pageState(std::uint32_t page) const {
    return page < pageState_.size() ? pageState_[page] : Absent;
}

// Answers the slot holding the page, or -1 when it cannot be drawn now. With the loaders on, an
// absent page is requested and a later call finds it; with them off it is read and uploaded within
// this call.
std::int32_t Sprites::pageSlot(render::Device& device, std::uint32_t page) {
    if (page >= pageState_.size() || slots_.empty()) return -1;
    // The first call after `nextFrame` collects finished pages, which holds uploads to
    // `kUploadsPerFrame` a frame. It comes before the state is read, so a page uploaded here is
    // found at once.
    if (loader_ && frameNumber_ != lastTake_) {
        lastTake_ = frameNumber_;
        takeFinished(device);
    }
    const std::int32_t state = pageState_[page];
    if (state == Failed || state == Loading) return -1;
    if (state >= 0) {
        slots_[std::size_t(state)].stamp = ++useClock_;
        return state;
    }
    if (loader_) {
        // The mark keeps later calls from queueing the same page twice.
        pageState_[page] = Loading;
        ++pagesInFlight_;
        {
            std::lock_guard lock(loader_->mutex);
            loader_->pageRequests.push_back(std::uint16_t(page));
        }
        loader_->wake.notify_one();
        return -1;
    }
    // The result can be ignored: a failed read leaves the buffer at the wrong length, and `evict`
    // then marks the page `Failed`.
    readPageEntry(page, scratch_);
    return evict(device, page, scratch_);
}

void Sprites::takeFinished(render::Device& device) {
    std::array<std::pair<std::uint16_t, kw::Bytes>, kUploadsPerFrame> taken;
    std::size_t count = 0;
    {
        // The lock covers just the moves out of the queue; the uploads run without it, so the
        // loaders need not wait for them.
        std::lock_guard lock(loader_->mutex);
        for (; count < taken.size() && !loader_->finishedPages.empty(); ++count) {
            taken[count] = std::move(loader_->finishedPages.front());
            loader_->finishedPages.pop_front();
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t page = taken[i].first;
        --pagesInFlight_;
        if (pageState_[page] != Loading) continue;
        // `evict` replaces this with a slot or `Failed`. If there are no slots it changes nothing,
        // and the page can be requested again.
        pageState_[page] = Absent;
        evict(device, page, taken[i].second);
    }
    std::lock_guard lock(loader_->mutex);
    for (std::size_t i = 0; i < count && loader_->spare.size() < kSpareBuffers; ++i)
        loader_->spare.push_back(std::move(taken[i].second));
}

// Puts a page into a slot, pushing out another page if none is free. `pageState_` and `slots_`
// mirror each other, so both change together here.
std::int32_t Sprites::evict(render::Device& device, std::uint32_t page, kw::ByteView pixels) {
    if (page >= pageState_.size() || slots_.empty()) return -1;
    // The page stays `Failed`, and the message is not repeated, until `reservePages` or `open`
    // resets the state.
    if (pixels.size() != kPageBytes) {
        pageState_[page] = Failed;
        const std::string text =
            "cannot read the sprite page " + pageName(page) + "; its sprites are not drawn";
        if (log)
            log(text);
        else
            std::printf("assets: %s\n", text.c_str());
        return -1;
    }
    // The first free slot wins, else the one with the lowest stamp: full slots stamped 5, 3 and 9
    // give slot 1.
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].page < 0) {
            chosen = i;
            break;
        }
        if (slots_[i].stamp < slots_[chosen].stamp) chosen = i;
    }
    PageSlot& slot = slots_[chosen];
    if (slot.page >= 0) {
        pageState_[std::size_t(slot.page)] = Absent;
        ++evictions_;
    } else {
        ++slotsFilled_;
    }
    device.uploadPage(std::int32_t(chosen), pixels);
    slot.page = std::int32_t(page);
    slot.stamp = ++useClock_;
    pageState_[page] = std::int32_t(chosen);
    ++uploads_;
    return std::int32_t(chosen);
}

void Sprites::prefetch(render::Device& device, const ObjectInfo& o, std::uint32_t x,
                       std::uint32_t y, std::uint32_t z) {
    // Without loaders `pageSlot` would read each page on the spot and stall the caller.
    if (!loader_) return;
    const std::uint64_t X = o.patternX, Y = o.patternY, Z = o.patternZ;
    for (std::uint64_t ph = 0; ph < o.phases; ++ph) {
        // Index of the first layer's sprite for this phase and pattern cell. With patterns 4 x 1 x
        // 1, 2 layers, x = 5 and phase 1, the cell is 1 x 4 + 1 = 5 and the sprite `firstSprite` +
        // 10.
        const std::uint64_t n =
            o.firstSprite + o.layers * ((((ph * Z + z % Z) * Y + y % Y) * X) + x % X);
        if (n < table_.rects.size() && !table_.rects[n].empty())
            pageSlot(device, table_.rects[n].page);
    }
}

bool Sprites::readPageEntry(std::uint32_t page, kw::Bytes& out) const {
    if (!pack_.read(PageName(page).view(), out)) out.clear();
    return out.size() == kPageBytes;
}

// Runs on the loaders as well as the main thread, so it writes to nothing but its result and the
// caller's buffer. An unreadable page gives an outline of zeros, as a wholly transparent sprite
// does.
SpriteExtents Sprites::outline(std::uint32_t sprite, kw::Bytes& scratch) const {
    SpriteExtents e;
    const SpriteRect& r = table_.rects[sprite];
    e.rowFirst.assign(r.height, 0);
    e.rowEnd.assign(r.height, 0);
    e.columnFirst.assign(r.width, 0);
    e.columnLength.assign(r.width, 0);
    if (!readPageEntry(r.page, scratch)) return e;
    for (std::int16_t i = 0; i < std::int16_t(r.height); ++i) {
        const std::uint8_t* row =
            &scratch[((std::size_t(r.y) + std::size_t(i)) * kPageSize + r.x) * 4];
        for (std::int16_t j = 0; j < std::int16_t(r.width); ++j) {
            if (row[std::size_t(j) * 4 + 3] == 0) continue;
            // `rowEnd` is one past the last opaque pixel, so 0 means none seen yet in this row.
            if (e.rowEnd[i] == 0) e.rowFirst[i] = j;
            e.rowEnd[i] = std::int16_t(j + 1);
            if (e.columnLength[j] == 0) e.columnFirst[j] = i;
            // The length runs from first to last opaque pixel, gaps included: opaque rows 2 and 5
            // give first 2 and length 4.
            e.columnLength[j] = std::int16_t(i - e.columnFirst[j] + 1);
        }
    }
    return e;
}

SpriteExtents Sprites::readPage(std::uint32_t sprite) const {
    if (sprite >= table_.rects.size() || table_.rects[sprite].empty()) return {};
    kw::Bytes scratch;
    return outline(sprite, scratch);
}

const SpriteExtents* Sprites::extents(std::uint32_t sprite) {
    if (sprite >= table_.rects.size() || table_.rects[sprite].empty()) return nullptr;
    auto it = extentsCache_.find(sprite);
    // An entry holding null marks an outline that is requested but not yet back.
    if (it != extentsCache_.end() && it->second) return it->second.get();
    if (!loader_) {
        auto& entry = extentsCache_[sprite];
        entry = std::make_unique<SpriteExtents>(outline(sprite, scratch_));
        return entry.get();
    }
    if (it == extentsCache_.end()) {
        extentsCache_.emplace(sprite, nullptr);
        {
            std::lock_guard lock(loader_->mutex);
            loader_->extentRequests.push_back(sprite);
        }
        loader_->wake.notify_one();
    }
    takeOutlines();
    // Looked up again because `takeOutlines` may just have filled the entry; null means the caller
    // should ask again later.
    return extentsCache_[sprite].get();
}

void Sprites::takeOutlines() {
    std::lock_guard lock(loader_->mutex);
    for (auto& [sprite, outline] : loader_->finishedExtents) {
        auto it = extentsCache_.find(sprite);
        // A filled entry is never replaced, so pointers handed out by `extents` stay good.
        if (it != extentsCache_.end() && !it->second)
            it->second = std::make_unique<SpriteExtents>(std::move(outline));
    }
    loader_->finishedExtents.clear();
}

void Sprites::setLoading(bool on) {
    if (on == (loader_ != nullptr)) return;
    if (on) {
        loader_ = std::make_unique<LoaderState>();
        for (std::thread& t : loader_->threads)
            t = kw::startThread([this, state = loader_.get()] { loaderLoop(*state); });
        return;
    }
    {
        std::lock_guard lock(loader_->mutex);
        loader_->stop = true;
    }
    loader_->wake.notify_all();
    for (std::thread& t : loader_->threads) t.join();
    // Requests still queued and pages not yet uploaded are lost with the loader state. Their
    // marks, and the null outline entries below, must go too, or they would never be requested
    // again.
    for (std::int32_t& s : pageState_)
        if (s == Loading) s = Absent;
    pagesInFlight_ = 0;
    std::erase_if(extentsCache_, [](const auto& entry) { return !entry.second; });
    loader_.reset();
}

bool Sprites::loadersIdle() const {
    if (!loader_) return true;
    std::lock_guard lock(loader_->mutex);
    return loader_->pageRequests.empty() && loader_->extentRequests.empty() && loader_->busy == 0;
}

void Sprites::loaderLoop(LoaderState& L) {
    kw::Bytes scratch;
    std::unique_lock lock(L.mutex);
    for (;;) {
        L.wake.wait(lock,
                    [&] { return L.stop || !L.pageRequests.empty() || !L.extentRequests.empty(); });
        // Tested before the queues, so stopping drops waiting requests; a loader in the middle of
        // one finishes it first.
        if (L.stop) return;
        ++L.busy;
        // Pages go before outlines.
        if (!L.pageRequests.empty()) {
            const std::uint16_t page = L.pageRequests.front();
            L.pageRequests.pop_front();
            kw::Bytes bytes;
            if (!L.spare.empty()) {
                bytes = std::move(L.spare.back());
                L.spare.pop_back();
            }
            // The pack is read without the lock, so the loaders can work side by side and the main
            // thread can go on queueing.
            lock.unlock();
            readPageEntry(page, bytes);
            lock.lock();
            L.finishedPages.emplace_back(page, std::move(bytes));
        } else {
            const std::uint32_t sprite = L.extentRequests.front();
            L.extentRequests.pop_front();
            lock.unlock();
            SpriteExtents e = outline(sprite, scratch);
            lock.lock();
            L.finishedExtents.emplace_back(sprite, std::move(e));
        }
        --L.busy;
    }
}

} // namespace kr::assets
