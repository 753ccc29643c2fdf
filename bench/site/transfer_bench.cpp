// Updates over loopback TLS from nginx: a 256 MiB file staged and hashed by
// four workers beside `curl -o` of the same file, a 64 MiB pack rebuilt from
// a quarter of new blocks (rate of the new bytes), and stop mid-transfer.
#include "site/http.hpp"
#include "site/updater.hpp"
#include "tests/site/support/child.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using kr::net::Updater;
using Clock = std::chrono::steady_clock;

std::string bytesOf(unsigned seed, std::size_t size) {
    std::string s(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        s[i] = static_cast<char>(x);
    }
    return s;
}

// The helper scripts, from the source folder given at run time or else the
// one this program was built from.
std::string script(const char* name) {
    const char* env = std::getenv("KW_SOURCE_DIR");
    return std::string(env ? env : KW_SOURCE_FOLDER) + "/tests/site/updater/" + name;
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool exitedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// nginx serving the site folder over TLS; `failure` says why it is not
// serving, and every benchmark is skipped with that text then.
struct Site {
    sitetest::ScratchFolder scratch{"bench-site"};
    std::string root = scratch.path;
    std::string site = root + "/site", files = root + "/files", game = root + "/game";
    std::string port, cert;
    std::string failure;
    sitetest::Child nginx;

    Site() {
        for (const std::string& f : {site, files, game}) std::filesystem::create_directories(f);
        const std::string starter = script("nginx_site.py");
        std::string line;
        if (!nginx.start({"/usr/bin/python3", starter, root + "/srv", site}) ||
            !nginx.readLine(line, 20000) || line.find(' ') == std::string::npos) {
            failure = "the test site did not start (" + starter + ", nginx-light installed?)";
            return;
        }
        port = line.substr(0, line.find(' '));
        cert = line.substr(line.find(' ') + 1);
        kr::net::setCaFile(cert);
    }
    // False, with the benchmark skipped, when the site is not serving.
    bool ready(benchmark::State& state) const {
        if (failure.empty()) return true;
        state.SkipWithError(failure.c_str());
        return false;
    }
    // Publishes the files as a signed release; false, with the benchmark
    // skipped, when the publisher fails.
    bool publish(benchmark::State& state, const std::string& release,
                 const std::vector<std::string>& paths, kr::net::Digest& key) {
        if (!ready(state)) return false;
        const std::string publisher = script("publish.py");
        std::vector<std::string> args = {"/usr/bin/python3", publisher, site, release, "1"};
        args.insert(args.end(), paths.begin(), paths.end());
        int status = -1;
        kw::Bytes k = kw::hexDecode(sitetest::runToEnd(args, &status).substr(0, 64));
        if (!exitedWell(status) || k.size() != key.size()) {
            state.SkipWithError(("the publisher failed: " + publisher).c_str());
            return false;
        }
        std::copy(k.begin(), k.end(), key.begin());
        return true;
    }
    Updater::Settings settings(const kr::net::Digest& key, const std::string& location = "upd") {
        Updater::Settings s;
        s.address = "https://127.0.0.1:" + port + "/" + location;
        s.folder = game;
        s.key = key;
        return s;
    }
    void clearGame() {
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(game);
    }
};

void syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::fsync(fd), ::close(fd);
}

Site& site() {
    static Site s;
    return s;
}

Updater::Phase run(Updater& u, const Updater::Settings& s) {
    u.start(s);
    while (u.phase == Updater::Phase::Checking || u.phase == Updater::Phase::Downloading)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return u.phase.load();
}

constexpr std::int64_t kBig = 256ll << 20;

// False, with the benchmark skipped, when the site is down or the file
// could not be written.
bool bigFileSetUp(benchmark::State& state) {
    static bool made = false;
    if (!site().ready(state)) return false;
    if (made) return true;
    std::ofstream out(site().files + "/big.bin", std::ios::binary);
    for (int i = 0; i < 256; ++i) {
        std::string chunk = bytesOf(i, 1 << 20);
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    made = static_cast<bool>(out.flush());
    if (!made) state.SkipWithError("cannot write the 256 MiB file");
    return made;
}

void downloadOurs(benchmark::State& state) {
    kr::net::Digest key{};
    if (!bigFileSetUp(state) || !site().publish(state, "big", {site().files + "/big.bin"}, key))
        return;
    Updater u;
    for (auto _ : state) {
        site().clearGame();
        auto start = Clock::now();
        if (run(u, site().settings(key)) != Updater::Phase::Ready) {
            state.SkipWithError(u.error().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

void downloadCurl(benchmark::State& state) {
    kr::net::Digest key{};
    if (!bigFileSetUp(state) || !site().publish(state, "big", {site().files + "/big.bin"}, key))
        return;
    const std::string url = "https://127.0.0.1:" + site().port + "/upd/big/big.bin";
    const std::string out = site().game + "/big.bin";
    for (auto _ : state) {
        site().clearGame();
        auto start = Clock::now();
        int status = -1;
        sitetest::runToEnd({"/usr/bin/curl", "-fsS", "--cacert", site().cert, "-o", out, url},
                           &status);
        auto end = Clock::now();
        std::error_code ec;
        if (!exitedWell(status) || std::filesystem::file_size(out, ec) != std::uint64_t(kBig)) {
            state.SkipWithError("curl did not fetch the whole file");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

// 64 entries of 1 MiB; the new release changes 16 of them.
bool writePack(const std::string& path, unsigned changedFrom, std::string& error) {
    kw::packer::PackWriter w;
    for (unsigned e = 0; e < 64; ++e) {
        std::string data = bytesOf(e >= changedFrom ? e + 1000 : e, 1 << 20);
        data.replace(1 << 19, 1 << 19, data.substr(0, 1 << 19)); // an LZ form shorter than plain
        if (!w.add("e" + std::to_string(e), 0, kw::asBytes(data), {}, error)) return false;
    }
    return w.write(path, true, error);
}

void packRebuild(benchmark::State& state) {
    static std::string made; // "ok", or why the packs could not be made
    if (!site().ready(state)) return;
    if (made.empty()) {
        std::string error;
        made = writePack(site().files + "/data.pack", 48, error) &&
                       writePack(site().root + "/old.pack", 64, error)
                   ? "ok"
                   : "cannot write the packs: " + error;
    }
    kr::net::Digest key{};
    if (made != "ok") {
        state.SkipWithError(made.c_str());
        return;
    }
    if (!site().publish(state, "pack", {site().files + "/data.pack"}, key)) return;
    Updater u;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        site().clearGame();
        std::filesystem::copy_file(site().root + "/old.pack", site().game + "/data.pack");
        syncFile(site().game + "/data.pack"); // long installed, not still being written
        // As a run before this one left it: the installed pack's digest known.
        Updater::State known;
        Updater::isCurrent(site().game, {"data.pack", 0, {}, true}, known, nullptr);
        Updater::writeState(site().game, known);
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        auto start = Clock::now();
        if (run(u, site().settings(key)) != Updater::Phase::Ready) {
            state.SkipWithError(u.error().c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cpu += processCpuSeconds() - cpuBefore;
    }
    state.SetBytesProcessed(state.iterations() * (16ll << 20)); // new plain bytes
    // The CPU time of all the updater's threads, which the machine's load
    // moves far less than the wall time.
    if (state.iterations() > 0) state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
}

void stopMidTransfer(benchmark::State& state) {
    kr::net::Digest key{};
    if (!bigFileSetUp(state) || !site().publish(state, "big", {site().files + "/big.bin"}, key))
        return;
    Updater u;
    for (auto _ : state) {
        site().clearGame();
        u.start(site().settings(key, "slow"));
        while (u.done.load() == 0 &&
               (u.phase == Updater::Phase::Checking || u.phase == Updater::Phase::Downloading))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (u.done.load() == 0) {
            state.SkipWithError(("the transfer never began: " + u.error()).c_str());
            break;
        }
        auto start = Clock::now();
        u.stop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

BENCHMARK(downloadOurs)
    ->Name("download-256MiB/updater-4-workers")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(downloadCurl)
    ->Name("download-256MiB/curl-o")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(packRebuild)
    ->Name("pack-64MiB-quarter-new")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(stopMidTransfer)
    ->Name("stop-mid-transfer")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
