// Local work of an updater run: the file digest of a cached 512 MiB file
// beside `b2sum -l 256` on the same file, 10,000 unchanged files decided by
// their stamps, and the check of a signed manifest of 10,000 files.
#include "site/updater.hpp"
#include "tests/site/support/child.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <sodium.h>

namespace {

using kr::net::Updater;

// Writes the file on the first call and returns the same path to both digest benchmarks after
// that. The folder object is static as well, so it outlives the lambda that made it.
const std::string& bigFile() {
    static const std::string path = [] {
        static const sitetest::ScratchFolder folder("bench-site-hash");
        std::string p = folder.path + "/big";
        std::ofstream out(p, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (int i = 0; i < 512; ++i) {
            // The value is cut to its low eight bits, and i shifts it so that neighbouring chunks
            // differ: byte 1 is 31 in chunk 0 and 32 in chunk 1.
            for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = char(k * 31 + i);
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
        // The stream closes as the lambda returns, so the whole file is written before a caller
        // gets the path.
        return p;
    }();
    return path;
}

void hashFileOurs(benchmark::State& state) {
    const std::string& path = bigFile();
    kr::net::Digest d;
    Updater::hashFile(path, d, nullptr); // into the page cache
    for (auto _ : state) benchmark::DoNotOptimize(Updater::hashFile(path, d, nullptr));
    state.SetBytesProcessed(state.iterations() * (512ll << 20));
}

void hashFileB2sum(benchmark::State& state) {
    const std::string& path = bigFile();
    // The hashing runs in a child process, whose processor time the library would not count, so
    // the wall time is reported by hand. It includes starting b2sum and waiting for it to end.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sitetest::runToEnd({"/usr/bin/b2sum", "-l", "256", path});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(state.iterations() * (512ll << 20));
}

struct Installed {
    std::string folder;
    Updater::Manifest manifest;
    Updater::State state;
};

// Builds the tree once: i = 1234 becomes d34/f1234. The state filled here must belong to the same
// folder and manifest, since decideByStamp relies on the three agreeing.
const Installed& tenThousand() {
    static const Installed installed = [] {
        Installed in;
        static const sitetest::ScratchFolder scratch("bench-site-stamps");
        in.folder = scratch.path;
        for (int i = 0; i < 10000; ++i) {
            std::string name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i);
            std::filesystem::create_directories(in.folder + "/d" + std::to_string(i % 100));
            std::ofstream(in.folder + "/" + name) << "file " << i;
            Updater::Manifest::File f;
            f.path = name;
            // Must equal the length written above: five bytes for the word and its space plus the
            // digits, so 9 for i = 1234.
            f.size = 5 + std::to_string(i).size();
            Updater::hashFile(in.folder + "/" + name, f.digest, nullptr);
            in.manifest.files.push_back(f);
            Updater::isCurrent(in.folder, f, in.state, nullptr); // records the stamp
        }
        return in;
    }();
    return installed;
}

// Every file unchanged: decided by its stamp, no contents read.
void decideByStamp(benchmark::State& state) {
    const Installed& in = tenThousand();
    Updater::State s = in.state; // unchanged by decisions on unchanged files
    for (auto _ : state) {
        int current = 0;
        for (const auto& f : in.manifest.files)
            current += Updater::isCurrent(in.folder, f, s, nullptr);
        // Each accepted file adds 1, so a single rejected file leaves the sum short and the
        // benchmark is reported as failed.
        if (current != 10000) state.SkipWithError("a file was not current");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// Builds the manifest bytes by hand and puts the matching public key in key. After the header come
// a count and, for each file, its path, an 8-byte size, 32 digest bytes and a flag byte; the order
// and widths have to match what Updater::checkManifest parses.
kw::Bytes signedManifest(kr::net::Digest& key) {
    unsigned char pk[32], sk[64];
    // The seed is fixed, so each run gets the same key pair and the same manifest.
    crypto_sign_seed_keypair(pk, sk, std::array<unsigned char, 32>{7}.data());
    std::copy(pk, pk + 32, key.begin());
    kw::Bytes body = {'K', 'R', 'U', 'P', 1, 0, 0, 0};
    kw::appendText(body, "release-1");
    kw::appendLE(body, 12345, 8);
    kw::appendVarint(body, 10000);
    for (int i = 0; i < 10000; ++i) {
        kw::appendText(body, "data/folder" + std::to_string(i % 50) + "/file" + std::to_string(i) +
                                 ".bin");
        kw::appendLE(body, 1000 + i, 8);
        // A filler digest, the low byte of i repeated 32 times: i = 300 gives 32 bytes of 44.
        body.insert(body.end(), 32, std::uint8_t(i));
        kw::appendByte(body, i % 7 == 0);
    }
    unsigned char sig[64];
    // Signs the finished body; the signature is appended afterwards and does not cover itself, so
    // new fields belong above this call.
    crypto_sign_detached(sig, nullptr, body.data(), body.size(), sk);
    body.insert(body.end(), sig, sig + 64);
    return body;
}

void checkManifest(benchmark::State& state) {
    kr::net::Digest key;
    kw::Bytes bytes = signedManifest(key);
    for (auto _ : state) {
        // A fresh manifest each pass, so no pass reuses the file list of the one before.
        Updater::Manifest m;
        std::string error;
        if (!Updater::checkManifest(bytes, key, m, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(m.files.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

BENCHMARK(hashFileOurs)->Name("file-digest-512MiB/ours")->Unit(benchmark::kMillisecond);
// UseManualTime makes the library use the times set in the loop; without it SetIterationTime would
// have no effect on the result.
BENCHMARK(hashFileB2sum)
    ->Name("file-digest-512MiB/b2sum")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(decideByStamp)->Name("decide-10000-unchanged")->Unit(benchmark::kMillisecond);
BENCHMARK(checkManifest)->Name("check-manifest-10000-files")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
