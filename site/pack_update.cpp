// Packs updated block by block: the site's plan of the new pack, the blocks
// the installed pack already holds copied from it, the others fetched in
// their small form in runs and turned back into their stored form by up to
// sixteen decoder threads working ahead of the writer, which puts every
// block in order into the staged pack.
#include "base/threads.hpp"
#include "site/local_pack.hpp"
#include "site/update_batch.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

namespace {

constexpr std::size_t kRunBlocks = 64;
// Small-form bytes of one run at most (beyond its first block): short runs
// let the decoders start on the first blocks while later runs are fetched.
constexpr std::uint64_t kRunBytes = 1u << 20;
// Stored forms made ahead of the writer, in blocks (each at most 1 MiB).
constexpr std::uint64_t kAheadBlocks = 32;
// Reused blocks lying back to back in the installed pack are copied at once,
// up to this many bytes: pieces of the staged file are hashed, and their
// writeback starts, while the next ones are copied.
constexpr std::uint64_t kCopyBytes = 8u << 20;
// Decoders at most: a block's decoding is serial, so blocks are decoded side
// by side. Up to two a core: with one a core, a few blocks more than cores
// take two rounds, where sharing the cores finishes them all in about one.
constexpr unsigned kDecoders = 16;

struct Run {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // the first block after it
    std::int64_t item = -1; // its batch item, none when its small forms are empty
};

// The blocks of a staged copy (open as `file`) that already stand whole
// after the new header; the copy is cut back to them.
std::uint64_t resumePoint(const StagedFile& file, const kw::PackPlan& plan, std::uint64_t& f) {
    f = 0;
    std::uint64_t g = 0;
    const std::uint64_t size = file.length();
    std::array<std::uint8_t, 32> header{};
    if (size < 32 || ::pread(file.descriptor(), header.data(), 32, 0) != 32 ||
        !std::equal(plan.header.begin(), plan.header.end(), header.begin()))
        return 0;
    f = 32;
    while (g < plan.index.blocks.size() && plan.index.blocks[g].storedSize <= size - f)
        f += plan.index.blocks[g++].storedSize;
    if (::ftruncate(file.descriptor(), static_cast<off_t>(f)) != 0) f = 0, g = 0;
    return g;
}

// The stored forms of the fetched blocks, made ahead of the writer: any idle
// decoder takes the next run from the batch (runs come in order), and every
// decoder turns the run's small forms into stored forms, one block at a time.
// The writer (the updater thread) waits for each block in block order.
class Rebuild {
  public:
    enum class Slot : std::uint8_t { Waiting, Ready, NotABlock, NotFetched, NoMemory };

    Rebuild(const kw::PackPlan& plan, const std::vector<std::uint64_t>& smallOffsets,
            const std::vector<Run>& runs, Updater::Batch& batch, const std::atomic<bool>& stopping)
        : plan_(plan), offsets_(smallOffsets), runs_(runs), batch_(batch), stopping_(stopping),
          slots_(plan.index.blocks.size()), stored_(plan.index.blocks.size()) {}
    Rebuild(const Rebuild&) = delete;
    Rebuild& operator=(const Rebuild&) = delete;
    ~Rebuild() { finish(); }

    // Throws std::system_error when no decoder could start.
    void start(unsigned decoders) {
        try {
            for (unsigned t = 0; t < decoders; ++t)
                threads_.push_back(kw::startThread(&Rebuild::decode, this));
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
        }
    }

    // Block b's stored form once it is made; Waiting only when stopping.
    Slot take(std::uint64_t b, kw::Bytes& out) {
        std::unique_lock lock(mutex_);
        while (slots_[b] == Slot::Waiting && !noMemory_ && !stopping_.load())
            wake_.wait_for(lock, std::chrono::milliseconds(100));
        if (noMemory_) return Slot::NoMemory;
        Slot slot = slots_[b];
        if (slot != Slot::Ready) return slot;
        out = std::move(stored_[b]);
        stored_[b] = {};
        --ahead_;
        lock.unlock();
        wake_.notify_all();
        return slot;
    }

    // Stops the decoders and joins them; the batch is halted first, so a
    // decoder waiting for a run returns.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        batch_.halt();
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

  private:
    struct Open {
        std::shared_ptr<const kw::Bytes> buffer;
        std::uint64_t first = 0, next = 0, end = 0;
    };

    bool mayTakeRun() const {
        if (taking_ || open_.next < open_.end || nextRun_ >= runs_.size()) return false;
        const Run& run = runs_[nextRun_];
        return ahead_ == 0 || ahead_ + (run.end - run.first) <= kAheadBlocks;
    }

    void decode() {
        try {
            std::unique_lock lock(mutex_);
            for (;;) {
                wake_.wait(lock,
                           [&] { return closing_ || open_.next < open_.end || mayTakeRun(); });
                if (closing_) return;
                if (open_.next < open_.end)
                    decodeOne(lock);
                else if (!takeRun(lock))
                    return;
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mutex_);
            noMemory_ = true;
        }
        wake_.notify_all();
    }

    // False when the run did not come: it and every later block are lost.
    bool takeRun(std::unique_lock<std::mutex>& lock) {
        const Run& run = runs_[nextRun_++];
        taking_ = true;
        lock.unlock();
        auto buffer = std::make_shared<kw::Bytes>();
        bool got = run.item < 0 || batch_.take(static_cast<std::uint64_t>(run.item), *buffer);
        lock.lock();
        taking_ = false;
        if (!got) {
            for (std::uint64_t b = run.first; b < slots_.size(); ++b)
                if (slots_[b] == Slot::Waiting) slots_[b] = Slot::NotFetched;
            closing_ = true;
        } else {
            ahead_ += run.end - run.first;
            open_ = {std::move(buffer), run.first, run.first, run.end};
        }
        wake_.notify_all();
        return got;
    }

    void decodeOne(std::unique_lock<std::mutex>& lock) {
        const std::uint64_t k = open_.next++;
        std::shared_ptr<const kw::Bytes> buffer = open_.buffer;
        const std::uint64_t at = offsets_[k] - offsets_[open_.first];
        lock.unlock();
        const std::uint64_t len = plan_.smallSizes[k];
        kw::Bytes stored;
        bool fits = at <= buffer->size() && len <= buffer->size() - at;
        bool good =
            fits && plan_.index.blocks[k].fromSmall(kw::ByteView(*buffer).subspan(at, len), stored);
        buffer.reset();
        lock.lock();
        slots_[k] = good ? Slot::Ready : Slot::NotABlock;
        stored_[k] = std::move(stored);
        wake_.notify_all();
    }

    const kw::PackPlan& plan_;
    const std::vector<std::uint64_t>& offsets_;
    const std::vector<Run>& runs_;
    Updater::Batch& batch_;
    const std::atomic<bool>& stopping_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Slot> slots_;
    std::vector<kw::Bytes> stored_;
    std::vector<std::thread> threads_;
    Open open_;
    std::size_t nextRun_ = 0;
    std::uint64_t ahead_ = 0; // blocks of taken runs the writer has not taken yet
    bool taking_ = false;
    bool closing_ = false;
    bool noMemory_ = false;
};

} // namespace

bool Updater::readPackIndex(Download& d) {
    if (!d.file.pack) {
        d.fetchBytes = d.file.size;
        return true;
    }
    kw::Bytes bytes;
    if (!fetchRange(handles_, siteName(d.file, ".index"), 0, 0, bytes, nullptr, nullptr))
        return false;
    kw::PackPlan& plan = d.plan;
    bool good = plan.parse(bytes) &&
                plan.index.indexLength <= UINT64_MAX - plan.index.indexOffset &&
                plan.index.indexOffset + plan.index.indexLength == d.file.size;
    std::uint64_t p = 32, small = 0;
    for (std::size_t b = 0; good && b < plan.index.blocks.size(); ++b) {
        if (plan.index.blocks[b].offset != p) good = false;
        d.smallOffsets.push_back(small);
        p += plan.index.blocks[b].storedSize;
        small += plan.smallSizes[b];
    }
    if (!good || p != plan.index.indexOffset) return setError(kw::kPlanDamagedText);
    LocalPack installed;
    installed.open(settings_.folder + "/" + d.file.path);
    for (std::size_t b = 0; b < plan.index.blocks.size(); ++b) {
        if (installed.find(plan.index.blocks[b])) continue;
        d.fetchBlocks.push_back(b);
        d.fetchBytes += plan.smallSizes[b];
    }
    return true;
}

bool Updater::downloadPack(Download& d, int folder, const std::string& name, Digest& digest) {
    const kw::PackPlan& plan = d.plan;
    const std::uint64_t blockCount = plan.index.blocks.size();
    const std::uint64_t k =
        std::min(std::max<std::uint64_t>(settings_.chunkBytes, 4096), kRunBytes);
    // Blocks fetched are those planned so (the second attempt plans every
    // block) and any the installed pack no longer gives.
    std::vector<bool> fetch(blockCount, false);
    for (std::uint64_t b : d.fetchBlocks) fetch[b] = true;
    LocalPack installed;
    if (d.fetchBlocks.size() < blockCount) installed.open(settings_.folder + "/" + d.file.path);
    std::vector<const kw::PackBlock*> reuse(blockCount, nullptr);
    for (std::uint64_t b = 0; b < blockCount; ++b)
        if (!fetch[b] && !(reuse[b] = installed.find(plan.index.blocks[b]))) fetch[b] = true;

    std::uint64_t f = 0;
    StagedFile out;
    const std::uint64_t g = out.reopen(folder, name) ? resumePoint(out, plan, f) : 0;
    const auto background = StagedFile::Digesting::Background;
    if (!(f ? out.resume(&stopping, background) : out.create(folder, name, background)))
        return setError("cannot write in the folder of the game");
    if (f == 0) out.write(plan.header);
    for (std::uint64_t b : d.fetchBlocks)
        if (b < g) done += plan.smallSizes[b];

    const std::string small = siteName(d.file, ".small");
    std::vector<Run> runs;
    std::vector<Batch::Item> items;
    std::uint64_t fetched = 0; // blocks in runs
    for (std::uint64_t b = g; b < blockCount;) {
        if (!fetch[b]) {
            ++b;
            continue;
        }
        Run run{b, b + 1, -1};
        std::uint64_t bytes = plan.smallSizes[b];
        while (run.end < blockCount && fetch[run.end] && run.end - b < kRunBlocks &&
               bytes + plan.smallSizes[run.end] <= k)
            bytes += plan.smallSizes[run.end++];
        if (bytes != 0) {
            run.item = static_cast<std::int64_t>(items.size());
            items.push_back({small, d.smallOffsets[b], bytes});
        }
        runs.push_back(run);
        fetched += run.end - run.first;
        b = run.end;
    }
    Batch batch(*this, std::move(items));
    const unsigned decoders = static_cast<unsigned>(std::min<std::uint64_t>(
        std::clamp(2 * std::thread::hardware_concurrency(), 1u, kDecoders), fetched));
    Rebuild rebuild(plan, d.smallOffsets, runs, batch, stopping);
    rebuild.start(decoders);
    kw::Bytes stored;
    for (std::uint64_t b = g; b < blockCount;) {
        if (stopping.load()) return false;
        if (!fetch[b]) {
            const std::uint64_t at = reuse[b]->offset;
            std::uint64_t end = b + 1, length = reuse[b]->storedSize;
            while (end < blockCount && !fetch[end] && reuse[end]->offset == at + length &&
                   length + reuse[end]->storedSize <= kCopyBytes)
                length += reuse[end++]->storedSize;
            if (!out.copy(installed.descriptor(), at, installed.bytes(at, length)))
                return setError("the disk is full");
            b = end;
            continue;
        }
        switch (rebuild.take(b, stored)) {
        case Rebuild::Slot::Ready:
            break;
        case Rebuild::Slot::NotABlock:
            return setError(kw::kNotABlockText);
        case Rebuild::Slot::NoMemory:
            return setError("not enough memory");
        default:
            return false; // stopped, or the fetch has set its text
        }
        if (!out.write(stored)) return setError("the disk is full");
        ++b;
    }
    if (!out.write(plan.indexBytes)) return setError("the disk is full");
    // The disk takes the last bytes while the hashing threads finish the
    // last pieces; the sync before the list then finds nothing left.
    if (!out.sync()) return setError("the disk is full");
    digest = out.digest();
    return out.good() || setError("cannot read the staged file back");
}

} // namespace kr::net
