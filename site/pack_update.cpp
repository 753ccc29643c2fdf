// Packs updated block by block: the site's plan of the new pack, the blocks
// the installed pack already holds copied from it, the others fetched in
// their small form in runs and turned back into their stored form on up to
// eight threads, written in order into the staged pack.
#include "site/local_pack.hpp"
#include "site/update_batch.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

namespace {

constexpr std::size_t kRunBlocks = 64;

struct Run {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // the first block after it
    std::int64_t item = -1; // its batch item, none when its small forms are empty
};

// The blocks of a staged copy that already stand whole after the new header.
std::uint64_t resumePoint(const std::string& staged, const kw::PackPlan& plan, std::uint64_t& f) {
    f = 0;
    std::uint64_t g = 0;
    kw::MappedFile file;
    if (!file.open(staged) || file.size() < 32 ||
        !std::equal(plan.header.begin(), plan.header.end(), file.data()))
        return 0;
    const std::uint64_t size = file.size();
    f = 32;
    while (g < plan.index.blocks.size() && plan.index.blocks[g].storedSize <= size - f)
        f += plan.index.blocks[g++].storedSize;
    file.close();
    if (::truncate(staged.c_str(), static_cast<off_t>(f)) != 0) f = 0, g = 0;
    return g;
}

// Decodes blocks [first, end) of a run from its buffer on up to `threads`
// threads, the caller being one of them.
bool decodeRun(const kw::PackPlan& plan, const std::vector<std::uint64_t>& offsets,
               std::uint64_t first, std::uint64_t end, kw::ByteView buffer,
               std::vector<kw::Bytes>& outputs, unsigned threads) {
    std::atomic<std::uint64_t> nextBlock{first};
    std::atomic<bool> good{true};
    auto decode = [&] {
        for (std::uint64_t k; (k = nextBlock.fetch_add(1)) < end;) {
            std::uint64_t at = offsets[k] - offsets[first];
            std::uint64_t len = plan.smallSizes[k];
            bool fits = at <= buffer.size() && len <= buffer.size() - at;
            if (!fits ||
                !plan.index.blocks[k].fromSmall(buffer.subspan(at, len), outputs[k - first]))
                good = false;
        }
    };
    std::vector<std::thread> helpers;
    unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(end - first, threads));
    try {
        for (unsigned t = 1; t < count; ++t) helpers.emplace_back(decode);
    } catch (...) {
        good = false;
        nextBlock = end;
        for (std::thread& t : helpers) t.join();
        throw;
    }
    decode();
    for (std::thread& t : helpers) t.join();
    return good;
}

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

bool Updater::downloadPack(Download& d, const std::string& staged, Digest& digest) {
    const kw::PackPlan& plan = d.plan;
    const std::uint64_t blockCount = plan.index.blocks.size();
    const std::uint64_t k = std::max<std::uint64_t>(settings_.chunkBytes, 4096);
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
    const std::uint64_t g = resumePoint(staged, plan, f);
    StagedFile out;
    if (!out.open(staged, f ? StagedFile::Mode::Append : StagedFile::Mode::Empty, &stopping))
        return setError("cannot write in the folder of the game");
    if (f == 0) out.write(plan.header);
    for (std::uint64_t b : d.fetchBlocks)
        if (b < g) done += plan.smallSizes[b];

    const std::string name = siteName(d.file, ".small");
    std::vector<Run> runs;
    std::vector<Batch::Item> items;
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
            items.push_back({name, d.smallOffsets[b], bytes});
        }
        runs.push_back(run);
        b = run.end;
    }
    Batch batch(*this, std::move(items));
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<kw::Bytes> outputs;
    kw::Bytes buffer;
    std::size_t nextRun = 0;
    for (std::uint64_t b = g; b < blockCount;) {
        if (stopping.load()) return false;
        if (!fetch[b]) {
            if (!out.write(installed.stored(*reuse[b]))) return setError("the disk is full");
            ++b;
            continue;
        }
        const Run& run = runs[nextRun++];
        buffer.clear();
        if (run.item >= 0 && !batch.take(static_cast<std::uint64_t>(run.item), buffer))
            return false;
        outputs.assign(run.end - run.first, {});
        if (!decodeRun(plan, d.smallOffsets, run.first, run.end, buffer, outputs, threads))
            return setError(kw::kNotABlockText);
        for (const kw::Bytes& stored : outputs)
            if (!out.write(stored)) return setError("the disk is full");
        b = run.end;
    }
    if (!out.write(plan.indexBytes)) return setError("the disk is full");
    digest = out.digest();
    return true;
}

} // namespace kr::net
