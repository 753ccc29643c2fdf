// Updates over loopback TLS from nginx: a 256 MiB file staged and hashed by
// four workers beside `curl -o` of the same file, a 64 MiB pack rebuilt from
// a quarter of new blocks (rate of the new bytes), and stop mid-transfer.
#include "site/http.hpp"
#include "site/updater.hpp"
#include "tests/site/support/child.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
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

struct Site {
    sitetest::ScratchFolder scratch{"bench-site"};
    std::string root = scratch.path;
    std::string site = root + "/site", files = root + "/files", game = root + "/game";
    std::string port, cert;
    sitetest::Child nginx;

    Site() {
        for (const std::string& f : {site, files, game}) std::filesystem::create_directories(f);
        nginx.start({"/usr/bin/python3",
                     sitetest::sourceDir() + "/tests/site/updater/nginx_site.py", root + "/srv",
                     site});
        std::string line;
        nginx.readLine(line, 20000);
        port = line.substr(0, line.find(' '));
        cert = line.substr(line.find(' ') + 1);
        kr::net::setCaFile(cert);
    }
    kr::net::Digest publish(const std::string& release, const std::vector<std::string>& paths) {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         sitetest::sourceDir() + "/tests/site/updater/publish.py",
                                         site, release, "1"};
        args.insert(args.end(), paths.begin(), paths.end());
        kw::Bytes k = kw::hexDecode(sitetest::runToEnd(args).substr(0, 64));
        kr::net::Digest key{};
        std::copy(k.begin(), k.end(), key.begin());
        return key;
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

void bigFileSetUp() {
    static bool made = false;
    if (made) return;
    made = true;
    std::ofstream out(site().files + "/big.bin", std::ios::binary);
    for (int i = 0; i < 256; ++i) {
        std::string chunk = bytesOf(i, 1 << 20);
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
}

void downloadOurs(benchmark::State& state) {
    bigFileSetUp();
    kr::net::Digest key = site().publish("big", {site().files + "/big.bin"});
    Updater u;
    for (auto _ : state) {
        site().clearGame();
        auto start = Clock::now();
        if (run(u, site().settings(key)) != Updater::Phase::Ready)
            state.SkipWithError(u.error().c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

void downloadCurl(benchmark::State& state) {
    bigFileSetUp();
    site().publish("big", {site().files + "/big.bin"});
    std::string url = "https://127.0.0.1:" + site().port + "/upd/big/big.bin";
    for (auto _ : state) {
        site().clearGame();
        auto start = Clock::now();
        sitetest::runToEnd(
            {"/usr/bin/curl", "-s", "--cacert", site().cert, "-o", site().game + "/big.bin", url});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}

// 64 entries of 1 MiB; the new release changes 16 of them.
void writePack(const std::string& path, unsigned changedFrom) {
    kw::packer::PackWriter w;
    std::string error;
    for (unsigned e = 0; e < 64; ++e) {
        std::string data = bytesOf(e >= changedFrom ? e + 1000 : e, 1 << 20);
        data.replace(1 << 19, 1 << 19, data.substr(0, 1 << 19)); // an LZ form shorter than plain
        w.add("e" + std::to_string(e), 0, kw::asBytes(data), {}, error);
    }
    w.write(path, true, error);
}

void packRebuild(benchmark::State& state) {
    static bool made = false;
    if (!made) {
        made = true;
        writePack(site().files + "/data.pack", 48);
        writePack(site().root + "/old.pack", 64);
    }
    kr::net::Digest key = site().publish("pack", {site().files + "/data.pack"});
    Updater u;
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
        auto start = Clock::now();
        if (run(u, site().settings(key)) != Updater::Phase::Ready)
            state.SkipWithError(u.error().c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * (16ll << 20)); // new plain bytes
}

void stopMidTransfer(benchmark::State& state) {
    bigFileSetUp();
    kr::net::Digest key = site().publish("big", {site().files + "/big.bin"});
    Updater u;
    for (auto _ : state) {
        site().clearGame();
        u.start(site().settings(key, "slow"));
        while (u.done.load() == 0 && u.phase == Updater::Phase::Checking)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (u.done.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
