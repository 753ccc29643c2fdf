// Download batches: ranged requests served by 1 to 16 worker threads, handed
// out in order within a window of twice the workers, taken in order by one
// consumer; an item whose only worker went silent is fetched a second time.
#pragma once

#include "site/updater.hpp"

#include <condition_variable>
#include <memory>

namespace kr::net {

// A file written by appending raw bytes: the staged copies of the updater.
// It is only ever opened inside its folder's descriptor without following a
// link, so its bytes land in the file that the digest is made of.
class PieceHasher;

class StagedFile {
  public:
    // Inline: the writer digests every byte itself. Background: a few
    // threads hash each piece from the file once it is written (no piece
    // digests given then).
    enum class Digesting : std::uint8_t { Inline, Background };
    StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();
    // The file at `name` in `folder` as it stands, when it is a plain file
    // of one name (no other name shares its bytes); false otherwise, with
    // nothing open. Then `length` and `descriptor` show it, and `resume`
    // goes on after its bytes.
    bool reopen(int folder, const std::string& name);
    // Appends after the bytes a reopened file holds, digesting them first
    // (false when they cannot be read, or stop was set meanwhile).
    bool resume(const std::atomic<bool>* stop = nullptr, Digesting digesting = Digesting::Inline);
    // A new empty file at `name` in `folder`: whatever stands at the name is
    // removed first and the file made with O_CREAT | O_EXCL | O_NOFOLLOW, so
    // nothing planted there receives the bytes.
    bool create(int folder, const std::string& name, Digesting digesting = Digesting::Inline);
    std::uint64_t length() const { return static_cast<std::uint64_t>(written_); }
    int descriptor() const { return fd_; }
    // False once any write failed ("the disk is full"). A piece digest given
    // spares digesting the bytes again.
    bool write(kw::ByteView bytes, const Digest* pieceDigest = nullptr);
    // Appends `bytes`, which are the file `from` holds at `offset`: copied
    // inside the kernel where it can, else written.
    bool copy(int from, std::uint64_t offset, kw::ByteView bytes);
    bool good() const { return fd_ >= 0 && good_; }
    // Waits until the bytes written are on the disk; false when they are not.
    bool sync();
    void close();
    // The file digest of every byte the file holds, as written, so the
    // staged copy is checked without reading it again (Background: read
    // back from the page cache by the hashing threads; a failed read leaves
    // good() false).
    Digest digest();
    bool atPieceStart() const { return digest_.atPieceStart(); }

  private:
    bool begin(const std::atomic<bool>* stop, Digesting digesting);
    bool writeAll(kw::ByteView bytes);
    void account(kw::ByteView bytes, const Digest* pieceDigest);

    int fd_ = -1;
    bool good_ = true;
    FileDigest digest_;
    std::unique_ptr<PieceHasher> hasher_;
    off_t written_ = 0;   // the file's length
    off_t flushedTo_ = 0; // writeback started up to here
};

class Updater::Batch {
  public:
    struct Item {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t length = 0; // never 0
    };

    enum class ItemState : std::uint8_t { Waiting, Done, Failed };

    struct Core {
        Updater& updater;
        std::vector<Item> items;
        std::vector<kw::Bytes> data;
        // With digestPieces, every item is one piece of the file digest and
        // its worker digests it as it arrives, in parallel with the others.
        bool digestPieces = false;
        std::vector<Digest> digests;
        std::vector<ItemState> state;
        std::vector<std::uint8_t> fetching;
        std::vector<std::uint64_t> firstWorker;
        std::unique_ptr<std::atomic<std::uint8_t>[]> cancelFlags; // items + 1
        std::unique_ptr<std::atomic<std::int64_t>[]> activity;    // workers + 1
        std::mutex mutex;
        std::condition_variable wake;
        std::uint64_t next = 0;
        std::uint64_t consumed = 0;
        std::uint64_t window = 2;
        bool stopped = false;

        Core(Updater& u, std::vector<Item> list, std::size_t workers);
    };

    // Starts the workers; a thread the system refuses stops the batch with
    // "cannot start a thread". Workers of earlier batches are joined first.
    enum class Pieces : std::uint8_t { Plain, Digested };
    Batch(Updater& updater, std::vector<Item> items, Pieces pieces = Pieces::Plain);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { cancel(); }

    std::size_t workerCount() const { return threads_.size(); }
    std::uint64_t window() const { return core_ ? core_->window : 0; }

    // Waits for item k (taken in order 0, 1, 2 ...) and moves its bytes out;
    // false when it failed or the batch stopped first.
    bool take(std::uint64_t k, kw::Bytes& out, Digest* digest = nullptr);
    // Stops the batch and wakes a take in progress; safe while another
    // thread is inside take.
    void halt();
    // Ends the batch; its threads go to the updater, joined by the next batch,
    // start or stop. Never while another thread is inside take.
    void cancel();

    // Fetches count bytes of a site name from first on, in pieces of
    // chunkBytes, and appends them to the file in order.
    static bool write(Updater& updater, const std::string& name, std::uint64_t first,
                      std::uint64_t count, StagedFile& out);

  private:
    static void work(std::shared_ptr<Core> core, std::size_t i);
    static bool step(Core& core, std::size_t i, HttpHandles& handles);

    std::shared_ptr<Core> core_;
    std::vector<std::thread> threads_;
};

} // namespace kr::net
