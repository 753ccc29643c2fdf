// The updater: on a thread of its own it fetches the signed manifest of the
// update site, decides which installed files differ, fetches those (whole
// files by parallel ranged requests, packs by their missing blocks), stages
// each under its name + ".novo", verifies it, and lists the staged files in
// "update.pending" for the next start (apply_update.hpp).
#pragma once

#include "base/bytes.hpp"
#include "base/pack_block.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace kr::net {

using Digest = std::array<std::uint8_t, 32>;

// A libcurl easy handle with its own multi handle (which keeps the
// connection between requests); one pair per thread, never shared.
struct HttpHandles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    HttpHandles() = default;
    HttpHandles(const HttpHandles&) = delete;
    HttpHandles& operator=(const HttpHandles&) = delete;
    ~HttpHandles() { close(); }
    bool open();
    bool isOpen() const { return easy != nullptr; }
    void close();
};

// The file digest built from a file's bytes as they come, in order: BLAKE2b-256
// of the BLAKE2b-256 digests of its 4 MiB pieces.
class FileDigest {
  public:
    static constexpr std::size_t kPiece = 4194304;
    void add(kw::ByteView bytes);
    // A whole piece (or the last, shorter one) whose digest is known; only
    // at a piece boundary.
    void addPiece(kw::ByteView bytes, const Digest& digest);
    bool atPieceStart() const { return piece_.empty(); }
    Digest finish() const;

  private:
    kw::Bytes piece_;   // the bytes of an unfinished piece
    kw::Bytes digests_; // 32 bytes per finished piece
};

// The suffix of a staged copy and of a file moved aside by an older start.
inline constexpr std::string_view kStagedSuffix = ".novo", kReplacedSuffix = ".velho";
// 1 to 200 bytes of a-z A-Z 0-9 - _ . /, no leading "/", no ".." or "//",
// and no name in it ending in either suffix (the updater's own files).
bool isSafePath(std::string_view path);
// Lower-case hex of a digest, 64 characters.
std::string digestHex(const Digest& digest);
// "<size> <last-write time in 100 ns since 1601>"; empty for a missing file.
std::string fileStamp(const std::string& path);
// The same of `name` in the folder `folder` (a descriptor), not following a
// link.
std::string fileStampAt(int folder, const std::string& name);

class Updater {
  public:
    struct Settings {
        std::string address; // of the update site
        std::string folder;  // the game folder (UTF-8)
        Digest key{};        // Ed25519 public key of the manifest
        std::uint64_t chunkBytes = 4194304;
        std::uint32_t workers = 4;
        std::uint32_t stallMs = 1500;
        std::uint32_t timeoutMs = 6000;
    };

    enum class Phase : std::uint8_t { Idle, Checking, Current, Downloading, Ready, Failed };
    // "idle", "checking", "current", "downloading", "ready" or "failed".
    static const char* phaseName(Phase phase);

    struct Manifest {
        struct File {
            std::string path;
            std::uint64_t size = 0;
            Digest digest{};
            bool pack = false; // updated block by block
        };
        std::string release;
        std::uint64_t time = 0;
        std::vector<File> files;
    };

    // "update.state": "@when" -> (time, release); a path -> (stamp, digest hex).
    using State = std::map<std::string, std::pair<std::string, std::string>>;

    struct Download {
        Manifest::File file;
        kw::PackPlan plan;
        std::vector<std::uint64_t> smallOffsets;
        std::vector<std::uint64_t> fetchBlocks;
        std::uint64_t fetchBytes = 0;
    };

    class Batch;

    Updater() = default;
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    ~Updater() { stop(); }

    // Stops a previous run, then starts a run on a thread of its own.
    // "cannot start a thread" (phase failed) when the system refuses it.
    void start(const Settings& settings);
    // Ends the run and joins every thread of it; the phase stays as set.
    void stop();

    std::string release() const;
    std::string error() const;
    // Keeps the text when no error was kept yet; always false.
    bool setError(std::string_view text);

    // The manifest bytes checked and parsed; the manifest is written only on
    // success and the error only on failure.
    static bool checkManifest(kw::ByteView bytes, const Digest& key, Manifest& out,
                              std::string& error);
    // The manifest's body (the bytes before the signature), once signed.
    static bool readManifestBody(kw::ByteView body, Manifest& out, std::string& error);
    // The file digest: BLAKE2b-256 of the BLAKE2b-256 digests of its 4 MiB
    // pieces. False when it cannot be read or stop was set between pieces.
    static bool hashFile(const std::string& path, Digest& out, const std::atomic<bool>* stop);
    static State readState(const std::string& folder);
    // The lines of a state file; damaged lines are skipped.
    static State parseState(std::string_view text);
    // Replaces "update.state" as a whole (temporary file, sync, rename).
    static void writeState(const std::string& folder, const State& state);
    // Refuses a manifest older than the state's "@when", else records it.
    static bool acceptManifest(State& state, const Manifest& manifest, std::string& error);
    // Whether the installed file equals the manifest's, by stamp first,
    // refreshing the file's state entry when it had to be read.
    static bool isCurrent(const std::string& folder, const Manifest::File& file, State& state,
                          const std::atomic<bool>* stop);

    // One GET of a site name, whole (length 0) or as a byte range, with up
    // to six attempts; any thread, each with its own handles.
    bool fetchRange(HttpHandles& handles, const std::string& name, std::uint64_t offset,
                    std::uint64_t length, kw::Bytes& out, std::atomic<std::int64_t>* activity,
                    std::atomic<std::uint8_t>* cancel);

    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::atomic<Phase> phase{Phase::Idle};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};

  private:
    friend class Batch;

    void run();
    bool runSteps();
    bool decideFiles(State& state, std::vector<Download>& downloads);
    bool stageAll(std::vector<Download>& downloads, State& state);
    bool stageOne(int root, Download& download, std::uint64_t before, State& state,
                  std::string& list);
    // Both write the staged file `name` in the folder `folder` (a descriptor)
    // and give the digest of its bytes as they were written.
    bool downloadFile(Download& download, int folder, const std::string& name, Digest& digest);
    bool readPackIndex(Download& download);
    bool downloadPack(Download& download, int folder, const std::string& name, Digest& digest);
    bool end(Phase p);
    void takeBack(std::int64_t bytes);
    void keepThreads(std::vector<std::thread>& threads);
    void joinKept();
    std::string siteName(const Manifest::File& file, std::string_view suffix) const;

    HttpHandles handles_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
    Settings settings_;
    Manifest manifest_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string error_;
};

} // namespace kr::net
