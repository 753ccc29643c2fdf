// Download batches and the staged-file writer under them.
#include "site/update_batch.hpp"

#include "base/hash.hpp"
#include "base/threads.hpp"
#include "site/piece_hasher.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {

namespace {
// Fetches a range of a file as pieces on several threads and appends them in order to a staged
// file, whose digest is made alongside. Batch::write() splits the range into items; workers run
// step() on a shared Core, fetching a window ahead of the reader, while take() hands the pieces
// over for StagedFile::write(). The Core's mutex guards the queue and item states; activity times
// and cancel flags are atomics because running fetches hold pointers to them. A StagedFile needs
// create(), or reopen() and then resume(), before it is written, since begin() sets its position,
// length and digest state.
constexpr off_t kFlushStep = 8 << 20;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() { close(); }

bool StagedFile::reopen(int folder, const std::string& name) {
    close();
    fd_ = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Only a regular file with a single name is taken: writing through a hard link would also
    // change the file under its other name.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) close();
    written_ = fd_ >= 0 ? st.st_size : 0;
    return fd_ >= 0;
}

bool StagedFile::create(int folder, const std::string& name, Digesting digesting) {
    close();
    ::unlinkat(folder, name.c_str(), 0);
    // Not O_APPEND: the kernel copy refuses such a file; one writer appends.
    fd_ = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return begin(nullptr, digesting);
}

bool StagedFile::resume(const std::atomic<bool>* stop, Digesting digesting) {
    return begin(stop, digesting);
}

// Takes the file from its end: the bytes already there are digested first.
bool StagedFile::begin(const std::atomic<bool>* stop, Digesting digesting) {
    hasher_.reset();
    digest_ = {};
    // Seeking to the end also sets the position where write() and the kernel copy append. Without
    // a descriptor the length is -1 and good_ becomes false.
    written_ = flushedTo_ = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_END) : -1;
    good_ = written_ >= 0;
    const bool inlineDigest = digesting == Digesting::Inline;
    kw::Bytes piece(good_ && inlineDigest && written_ > 0 ? FileDigest::kPiece : 0);
    for (off_t at = 0; good_ && !piece.empty();) {
        if (stop && stop->load()) {
            good_ = false;
            break;
        }
        ssize_t n = ::pread(fd_, piece.data(), piece.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) good_ = false;
        if (n <= 0) break;
        digest_.add(kw::ByteView(piece.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    if (good_ && !inlineDigest) {
        hasher_ = std::make_unique<PieceHasher>(fd_);
        hasher_->reached(static_cast<std::uint64_t>(written_));
    }
    return good_;
}

bool StagedFile::writeAll(kw::ByteView bytes) {
    std::size_t at = 0;
    while (good_ && at < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            good_ = false;
        else
            at += static_cast<std::size_t>(n);
    }
    return good_;
}

void StagedFile::account(kw::ByteView bytes, const Digest* pieceDigest) {
    // Start the disk writing early (before digesting), so the sync before
    // the list finds little left to do.
    written_ += static_cast<off_t>(bytes.size());
    // With 4 MiB writes this fires on every second one. It only starts the write-back; durability
    // is left to sync().
    if (written_ - flushedTo_ >= kFlushStep) {
        ::sync_file_range(fd_, flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
        flushedTo_ = written_;
    }
    // The bytes must be in the file by now, because the hasher's threads read them back through
    // fd_. A pieceDigest is not used when there is a hasher.
    if (hasher_)
        hasher_->reached(static_cast<std::uint64_t>(written_));
    else if (pieceDigest)
        digest_.addPiece(bytes, *pieceDigest);
    else
        digest_.add(bytes);
}

bool StagedFile::write(kw::ByteView bytes, const Digest* pieceDigest) {
    if (!writeAll(bytes)) return false;
    account(bytes, pieceDigest);
    return true;
}

// bytes must hold the same content as the source at offset: it feeds the digest and supplies
// whatever the kernel did not copy. If 3 of 10 MiB were copied, writeAll() adds the last 7 from
// the position the kernel advanced.
bool StagedFile::copy(int from, std::uint64_t offset, kw::ByteView bytes) {
    auto at = static_cast<off_t>(offset);
    std::size_t copied = 0;
    while (good_ && from >= 0 && copied < bytes.size()) {
        ssize_t n = ::copy_file_range(from, &at, fd_, nullptr, bytes.size() - copied, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // not supported here, or the source ended: write the rest
        copied += static_cast<std::size_t>(n);
    }
    if (!writeAll(bytes.subspan(copied))) return false;
    account(bytes, nullptr);
    return true;
}

bool StagedFile::sync() { return good() && ::fdatasync(fd_) == 0; }

Digest StagedFile::digest() {
    if (!hasher_) return digest_.finish();
    Digest d{};
    // A failed read shows only in good_; the digest returned with it is all zeros.
    if (!hasher_->finish(static_cast<std::uint64_t>(written_), d)) good_ = false;
    return d;
}

void StagedFile::close() {
    hasher_.reset(); // its threads read through fd_
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// list is moved into items first, so the sizes are read from items, which must stay declared ahead
// of the members sized by it.
Updater::Batch::Core::Core(Updater& u, std::vector<Item> list, std::size_t workers)
    : updater(u), items(std::move(list)), data(items.size()), state(items.size()),
      fetching(items.size()), firstWorker(items.size()),
      cancelFlags(new std::atomic<std::uint8_t>[items.size() + 1]),
      activity(new std::atomic<std::int64_t>[workers + 1]),
      window(2 * std::max<std::size_t>(workers, 1)) {
    for (std::size_t k = 0; k <= items.size(); ++k) cancelFlags[k] = 0;
    for (std::size_t i = 0; i <= workers; ++i) activity[i] = 0;
}

Updater::Batch::Batch(Updater& updater, std::vector<Item> items, Pieces pieces) {
    updater.joinKept();
    std::size_t w = std::clamp<std::size_t>(updater.settings_.workers, 1, 16);
    // A setting of 40 with 10 items is cut to 16 and then to 10 workers. With no items no thread
    // starts, and take() refuses at once.
    w = std::min(w, items.size());
    core_ = std::make_shared<Core>(updater, std::move(items), w);
    core_->digestPieces = pieces == Pieces::Digested;
    if (core_->digestPieces) core_->digests.resize(core_->items.size());
    try {
        for (std::size_t i = 0; i < w; ++i) threads_.push_back(kw::startThread(work, core_, i));
    } catch (const std::system_error&) {
        updater.setError("cannot start a thread");
        std::lock_guard lock(core_->mutex);
        // Workers already running see this at their next step(), and take() returns false instead
        // of waiting for items nobody will fetch.
        core_->stopped = true;
    }
}

void Updater::Batch::work(std::shared_ptr<Core> core, std::size_t i) {
    HttpHandles handles;
    try {
        while (step(*core, i, handles)) {
        }
    } catch (const std::bad_alloc&) {
        core->updater.setError("not enough memory");
        std::lock_guard lock(core->mutex);
        core->stopped = true;
    }
    core->wake.notify_all();
}

// One turn of a worker: take an item (or a stalled one a second time) and
// fetch it; false once the worker should end.
bool Updater::Batch::step(Core& c, std::size_t i, HttpHandles& handles) {
    std::unique_lock lock(c.mutex);
    const std::uint64_t n = c.items.size();
    if (c.stopped || c.consumed >= n) return false;
    std::uint64_t k = n;
    // Items start only within the window ahead of the reader, which bounds the pieces held in
    // memory. With 3 workers the window is 6, so after 2 items are consumed the last that may
    // start is item 7.
    if (c.next < n && c.next < c.consumed + c.window) {
        k = c.next++;
    } else if (c.updater.settings_.stallMs != 0 && c.consumed < c.next) {
        // Looks for the earliest item still waiting, where the reader will be held up first. It
        // gets a second fetch only if exactly one is running and that worker's activity time is
        // older than stallMs.
        std::uint64_t w = c.consumed;
        while (w < c.next && c.state[w] != ItemState::Waiting) ++w;
        if (w < c.next && c.fetching[w] == 1 &&
            nowMs() - c.activity[c.firstWorker[w]].load() >
                std::int64_t(c.updater.settings_.stallMs))
            k = w;
    }
    if (k == n) {
        // The time limit matters: a stall sends no notification, so idle workers have to look
        // again by themselves.
        c.wake.wait_for(lock, std::chrono::milliseconds(100));
        return true;
    }
    if (++c.fetching[k] == 1) c.firstWorker[k] = i;
    // Stamped before the fetch, or the time left from this worker's previous item could pass for a
    // stall.
    c.activity[i] = nowMs();
    const Item item = c.items[k];
    lock.unlock();
    kw::Bytes bytes;
    bool ok = c.updater.fetchRange(handles, item.name, item.offset, item.length, bytes,
                                   &c.activity[i], &c.cancelFlags[k]);
    Digest digest{};
    if (ok && c.digestPieces) {
        kw::Bytes d = kw::blake2b(bytes, 32);
        std::copy(d.begin(), d.end(), digest.begin());
    }
    lock.lock();
    --c.fetching[k];
    if (c.state[k] == ItemState::Done) {
        if (ok) c.updater.takeBack(static_cast<std::int64_t>(bytes.size()));
    } else if (ok) {
        c.data[k] = std::move(bytes);
        if (c.digestPieces) c.digests[k] = digest;
        c.state[k] = ItemState::Done;
        // Signals a second fetch of the same item, which holds a pointer to this flag, that the
        // item is already in.
        c.cancelFlags[k] = 1;
    } else if (c.fetching[k] == 0 && !c.stopped) {
        c.state[k] = ItemState::Failed;
        c.stopped = true;
    }
    lock.unlock();
    c.wake.notify_all();
    return true;
}

bool Updater::Batch::take(std::uint64_t k, kw::Bytes& out, Digest* digest) {
    if (!core_ || k >= core_->items.size()) return false;
    Core& c = *core_;
    std::unique_lock lock(c.mutex);
    c.wake.wait(lock, [&] { return c.state[k] != ItemState::Waiting || c.stopped; });
    // An item finished before the stop is still handed out.
    if (c.state[k] != ItemState::Done) return false;
    out = std::move(c.data[k]);
    c.data[k] = {};
    if (digest && c.digestPieces) *digest = c.digests[k];
    // This moves the window on, so items are to be taken in ascending order and once each; a
    // second take would succeed with empty bytes.
    c.consumed = k + 1;
    lock.unlock();
    c.wake.notify_all();
    return true;
}

void Updater::Batch::halt() {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopped = true;
        for (std::size_t k = 0; k <= core_->items.size(); ++k) core_->cancelFlags[k] = 1;
    }
    core_->wake.notify_all();
}

void Updater::Batch::cancel() {
    if (!core_) return;
    halt();
    // The threads are handed over, not joined here. Each worker holds its own share of the Core,
    // so dropping core_ below does not free it under them.
    core_->updater.keepThreads(threads_);
    core_.reset();
}

bool Updater::Batch::write(Updater& updater, const std::string& name, std::uint64_t first,
                           std::uint64_t count, StagedFile& out) {
    const std::uint64_t piece = std::max<std::uint64_t>(updater.settings_.chunkBytes, 4096);
    std::vector<Item> items;
    // For 10 MiB in 4 MiB pieces the items are 4, 4 and 2 MiB long, and the loop below takes k =
    // 0, 1 and 2.
    for (std::uint64_t at = 0; at < count; at += piece)
        items.push_back({name, first + at, std::min(piece, count - at)});
    // Items that are exactly the pieces of the file digest are digested by
    // the workers.
    bool pieces = piece == FileDigest::kPiece && first % piece == 0 && out.atPieceStart();
    Batch batch(updater, std::move(items), pieces ? Pieces::Digested : Pieces::Plain);
    kw::Bytes bytes;
    Digest digest;
    for (std::uint64_t k = 0; k * piece < count; ++k) {
        if (!batch.take(k, bytes, &digest)) return false;
        if (!out.write(bytes, pieces ? &digest : nullptr))
            return updater.setError("the disk is full");
    }
    return true;
}

} // namespace kr::net
