// The updater run: manifest, decisions, planning, staging and the lists.
#include "site/updater.hpp"

#include "base/replace_file.hpp"
#include "base/threads.hpp"
#include "site/game_folder.hpp"
#include "site/http.hpp"
#include "site/update_batch.hpp"

#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace kr::net {

namespace {

// Flushes a staged file to the disk before the list that names it is written.
bool syncFile(int folder, const std::string& name) {
    // fsync works on the file and not on the descriptor, so a fresh read-only one also flushes
    // what the writer, closed by now, left in the page cache.
    Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file.isOpen() && ::fsync(file.get()) == 0;
}

} // namespace

// The names stand in the order of the Phase enumerators, since the value is the index; a new phase
// needs its name at the same place.
const char* Updater::phaseName(Phase phase) {
    static constexpr const char* kNames[] = {"idle",        "checking", "current",
                                             "downloading", "ready",    "failed"};
    return kNames[static_cast<int>(phase)];
}

void Updater::start(const Settings& settings) {
    // The old run must be joined before settings_ and the counters change, because its thread
    // reads them. It also leaves stopping set, so the flag is cleared only afterwards.
    stop();
    initHttp();
    settings_ = settings;
    paused = false;
    stopping = false;
    total = 0;
    done = 0;
    {
        std::lock_guard lock(mutex_);
        error_.clear();
        manifest_ = {};
    }
    // Set before the thread exists, so that a run which ends quickly cannot have its final phase
    // overwritten by Checking.
    phase.exchange(Phase::Checking);
    try {
        thread_ = kw::startThread(&Updater::run, this);
    } catch (const std::system_error&) {
        setError("cannot start a thread");
        phase.exchange(Phase::Failed);
    }
}

// The order matters: the run's thread is joined first because its batches hand over their workers
// until it ends, then those workers, and last the handles the run was using are closed. A second
// call finds nothing left to join.
void Updater::stop() {
    stopping = true;
    if (thread_.joinable()) thread_.join();
    joinKept();
    handles_.close();
}

std::string Updater::release() const {
    std::lock_guard lock(mutex_);
    return manifest_.release;
}

std::string Updater::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool Updater::setError(std::string_view text) {
    std::lock_guard lock(mutex_);
    // The first text is the one nearest the cause, so a more general one set later by a caller
    // does not replace it.
    if (error_.empty()) error_ = text;
    return false;
}

void Updater::keepThreads(std::vector<std::thread>& threads) {
    std::lock_guard lock(threadsMutex_);
    for (std::thread& t : threads) threads_.push_back(std::move(t));
    threads.clear();
}

void Updater::joinKept() {
    std::vector<std::thread> list;
    {
        std::lock_guard lock(threadsMutex_);
        // The list is swapped out so that the joins, which may take a while, run without holding
        // threadsMutex_.
        list.swap(threads_);
    }
    for (std::thread& t : list)
        if (t.joinable()) t.join();
}

// Workers of the last batch end within about 100 ms of its cancel; joining
// them first makes a duplicate's bytes taken back before the phase shows.
bool Updater::end(Phase p) {
    joinKept();
    // A stop wins over whatever phase was asked for. The result is false even for Ready and
    // Current, so that callers can return it directly.
    phase.exchange(stopping.load() ? Phase::Idle : p);
    return false;
}

std::string Updater::siteName(const Manifest::File& file, std::string_view suffix) const {
    return manifest_.release + "/" + file.path + std::string(suffix);
}

// An exception leaving a thread's function would terminate the program, so the two expected here
// become a failed phase with a text.
void Updater::run() {
    try {
        runSteps();
    } catch (const std::bad_alloc&) {
        setError("not enough memory");
        end(Phase::Failed);
    } catch (const std::system_error&) {
        setError("cannot start a thread");
        end(Phase::Failed);
    }
}

bool Updater::runSteps() {
    kw::Bytes bytes;
    if (!fetchRange(handles_, "manifest", 0, 0, bytes, nullptr, nullptr)) return end(Phase::Failed);
    Manifest manifest;
    std::string error;
    if (!checkManifest(bytes, settings_.key, manifest, error)) {
        setError(error);
        return end(Phase::Failed);
    }
    {
        // release() reads manifest_ from other threads, so it is replaced under the lock, and only
        // once the bytes have passed the check.
        std::lock_guard lock(mutex_);
        manifest_ = manifest;
    }
    State state = readState(settings_.folder);
    if (!acceptManifest(state, manifest, error)) {
        setError(error);
        return end(Phase::Failed);
    }
    std::vector<Download> downloads;
    if (!decideFiles(state, downloads)) return end(Phase::Idle);
    // Written before any download, so the digests just worked out are kept even if the run fails
    // later. The manifest's time is kept too: from here on an older manifest is refused.
    writeState(settings_.folder, state);
    if (downloads.empty()) return end(Phase::Current);
    std::int64_t sum = 0;
    for (Download& d : downloads) {
        if (!readPackIndex(d)) return end(Phase::Failed);
        sum += static_cast<std::int64_t>(d.fetchBytes);
    }
    total = sum;
    phase.exchange(Phase::Downloading);
    return stageAll(downloads, state);
}

// False when stopped; every manifest path gets a state entry.
bool Updater::decideFiles(State& state, std::vector<Download>& downloads) {
    for (const Manifest::File& file : manifest_.files) {
        if (stopping.load()) return false;
        if (isCurrent(settings_.folder, file, state, &stopping)) continue;
        Download d;
        d.file = file;
        downloads.push_back(std::move(d));
    }
    return true;
}

bool Updater::stageAll(std::vector<Download>& downloads, State& state) {
    const Descriptor root = openGameFolder(settings_.folder);
    if (!root.isOpen()) {
        setError("cannot write in the folder of the game");
        return end(Phase::Failed);
    }
    std::string list;
    std::uint64_t before = 0;
    for (Download& d : downloads) {
        if (!stageOne(root.get(), d, before, state, list)) return false;
        // Read after stageOne, which may have raised fetchBytes for a second attempt, so the next
        // file's progress starts at the right place.
        before += d.fetchBytes;
    }
    // The staged bytes and their names reach the disk before the list does.
    std::set<std::string> synced; // folders, by path
    for (const Download& d : downloads) {
        const std::string staged = d.file.path + std::string(kStagedSuffix);
        Descriptor folder;
        std::string link;
        if (openFolderOf(root.get(), staged, Folders::Keep, folder, link) != Walk::Open) continue;
        syncFile(folder.get(), lastName(staged));
        // Syncing the folder makes the new name itself durable, once per folder. "a/b.novo" gives
        // the key "a/"; a name without a slash gives npos + 1, which is 0, and so the empty key of
        // the root.
        if (synced.insert(staged.substr(0, staged.rfind('/') + 1)).second) ::fsync(folder.get());
    }
    std::string error;
    // Reached only when every download was verified, so a run that fails or stops earlier writes
    // no list.
    if (!kw::replaceFile(settings_.folder + "/update.pending", kw::asBytes(list), error)) {
        setError("the disk is full");
        return end(Phase::Failed);
    }
    writeState(settings_.folder, state);
    return end(Phase::Ready);
}

bool Updater::stageOne(int root, Download& d, std::uint64_t before, State& state,
                       std::string& list) {
    // Every folder on the way is made or opened without following a link;
    // the folder stays open, so the staged file is only ever named in it.
    const std::string path = d.file.path + std::string(kStagedSuffix);
    Descriptor folder;
    std::string link;
    switch (openFolderOf(root, path, Folders::Make, folder, link)) {
    case Walk::Open:
        break;
    case Walk::Link:
        setError(linkRefusal(link));
        return end(Phase::Failed);
    case Walk::Missing:
        setError("cannot write in the folder of the game");
        return end(Phase::Failed);
    }
    const std::string name = lastName(path);
    Digest digest{};
    bool verified = false;
    // Only a wrong digest earns the second attempt; a download that fails has already used up its
    // own retries and ends the run.
    for (int attempt = 0; attempt < 2 && !verified && !stopping.load(); ++attempt) {
        // Progress restarts at the sum of the earlier files, so a second attempt does not add to
        // the first.
        done = static_cast<std::int64_t>(before);
        bool ok = d.file.pack ? downloadPack(d, folder.get(), name, digest)
                              : downloadFile(d, folder.get(), name, digest);
        if (!ok) return end(Phase::Failed);
        verified = digest == d.file.digest;
        // Wrong bytes must go, or downloadFile would reopen them and find nothing left to fetch.
        // After a stop the file stays, so that a later run can resume it.
        if (!verified && !stopping.load()) ::unlinkat(folder.get(), name.c_str(), 0);
        // A pack that came out wrong may rest on damaged installed blocks:
        // the second attempt reuses none of them.
        if (!verified && d.file.pack && attempt == 0) {
            std::uint64_t added = d.fetchBytes;
            d.fetchBlocks.clear();
            d.fetchBytes = 0;
            for (std::size_t b = 0; b < d.plan.smallSizes.size(); ++b) {
                d.fetchBlocks.push_back(b);
                d.fetchBytes += d.plan.smallSizes[b];
            }
            // Only the difference is added: if 10 bytes were planned and all blocks make 100,
            // total grows by 90.
            total += static_cast<std::int64_t>(d.fetchBytes - added);
        }
    }
    if (stopping.load()) return end(Phase::Idle);
    if (!verified) {
        setError("what came is not what the manifest says: " + d.file.path);
        return end(Phase::Failed);
    }
    // The stamp is the staged file's, stored under the installed path. A rename keeps size and
    // last-write time, so isCurrent can match it later without hashing.
    state[d.file.path] = {fileStampAt(folder.get(), name), digestHex(digest)};
    list += d.file.path + "\n";
    return true;
}

bool Updater::downloadFile(Download& d, int folder, const std::string& name, Digest& digest) {
    const std::uint64_t size = d.file.size;
    StagedFile out;
    std::uint64_t have = out.reopen(folder, name) ? out.length() : 0;
    // A file longer than the manifest's size cannot be an unfinished part of it, so it is made
    // anew.
    if (have > size) have = 0;
    if (!(have ? out.resume(&stopping) : out.create(folder, name)))
        return setError("cannot write in the folder of the game");
    done += static_cast<std::int64_t>(have);
    // With 6 MiB of 10 already there, the last 4 are fetched from offset 6 MiB. A complete or
    // zero-sized file needs no request, and its digest still decides in stageOne.
    bool ok = have == size || Batch::write(*this, siteName(d.file, ""), have, size - have, out);
    digest = out.digest();
    return ok;
}

} // namespace kr::net
