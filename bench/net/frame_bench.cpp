// Sealed frames per second and MB/s: seal, open and both, for 100-byte and
// 16 KiB bodies, compressible and not, beside libsodium's ChaCha20-Poly1305
// on the same sizes; and server messages decoded per second.
#include "net/frame.hpp"
#include "net/records.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

using namespace kr::net;
namespace ts = kr::testserver;

namespace {

// Both ends get the same 64 bytes with the two halves of 32 swapped, so what one end seals with
// the other opens with. For example, i = 0 gives the byte 5, at k[0] for the client and at k[32]
// for the server.
SessionKeys keysOf(bool server) {
    SessionKeys k{};
    for (int i = 0; i < 64; ++i)
        k[(i + (server ? 32 : 0)) % 64] = static_cast<std::uint8_t>(i * 13 + 5);
    return k;
}

// Game-like bytes: repeated record shapes with varying numbers, or noise.
kw::Bytes body(std::size_t n, bool compressible) {
    kw::Bytes b(n);
    // A fixed seed makes the bytes the same in every run, so timings of one size compare like with
    // like.
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Of every 17 compressible bytes, the first 12 count 0 to 11 and the last 5 are values
        // from 0 to 15. Noise takes the top byte of the seed because the low bits of such a
        // generator repeat after short periods.
        b[i] = compressible ? static_cast<std::uint8_t>(i % 17 < 12 ? i % 17 : seed >> 28)
                            : static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// For benchmarks that handle one frame per iteration. Bytes are those of the message body, without
// what sealing adds or packing saves.
void rates(benchmark::State& state, std::size_t bytes) {
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void Seal(benchmark::State& state) {
    kw::Bytes messages = body(std::size_t(state.range(0)), state.range(1) != 0), out;
    FrameCipher cipher(keysOf(false));
    std::string error;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        out.clear();
        cipher.seal(++tick, messages, out, error);
        benchmark::DoNotOptimize(out.data());
    }
    rates(state, messages.size());
}

// Frames sealed by a peer whose send key is this cipher's receive key.
std::vector<kw::Bytes> peerFrames(const kw::Bytes& messages, int count) {
    FrameCipher peer(keysOf(true));
    std::vector<kw::Bytes> frames(static_cast<std::size_t>(count));
    std::string error;
    // One cipher seals all the frames in turn, with ticks from 0 to count - 1, and Open appends
    // them in that same order.
    for (int i = 0; i < count; ++i)
        peer.seal(std::uint64_t(i), messages, frames[std::size_t(i)], error);
    return frames;
}

void Open(benchmark::State& state) {
    kw::Bytes messages = body(std::size_t(state.range(0)), state.range(1) != 0);
    const int batch = 256;
    std::vector<kw::Bytes> frames = peerFrames(messages, batch);
    for (auto _ : state) {
        // The inner loop drains the cipher, so each iteration needs a new one filled with all 256
        // frames. That is done with the clock stopped, and the large batch spreads the cost of
        // stopping it.
        state.PauseTiming();
        FrameCipher cipher(keysOf(false));
        for (const kw::Bytes& f : frames) cipher.append(f);
        state.ResumeTiming();
        std::uint64_t tick;
        kw::ByteView view;
        while (cipher.open(tick, view) == kr::net::Status::done)
            benchmark::DoNotOptimize(view.data());
    }
    // An iteration opens a whole batch, so rates(), which counts one frame, does not fit: 10
    // iterations are 2560 frames.
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * batch *
                            std::int64_t(messages.size()));
}

void SealAndOpen(benchmark::State& state) {
    kw::Bytes messages = body(std::size_t(state.range(0)), state.range(1) != 0);
    // The swapped halves let b open what a seals. Both ciphers last for the whole run, so their
    // setup is not timed.
    FrameCipher a(keysOf(false)), b(keysOf(true));
    kw::Bytes wire;
    std::string error;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        wire.clear();
        a.seal(++tick, messages, wire, error);
        b.append(wire);
        std::uint64_t t;
        kw::ByteView view;
        b.open(t, view);
        benchmark::DoNotOptimize(view.data());
    }
    rates(state, messages.size());
}

void SodiumSealAndOpen(benchmark::State& state) {
    // A result of 1 means the library was already initialised, so only a negative one is a
    // failure.
    if (sodium_init() < 0) return state.SkipWithError("no libsodium");
    kw::Bytes messages = body(std::size_t(state.range(0)), false);
    // The 16 extra bytes hold the Poly1305 tag, so 100 bytes of message make a box of 116.
    kw::Bytes box(messages.size() + 16), back(messages.size());
    // The cipher takes a 32-byte key, so only the first half of these 64 bytes is used.
    SessionKeys key = keysOf(false);
    std::uint8_t nonce[12] = {}, ad[3] = {1, 2, 3};
    for (auto _ : state) {
        ++nonce[4];
        unsigned long long n = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(box.data(), &n, messages.data(), messages.size(),
                                                  ad, 3, nullptr, nonce, key.data());
        int opened = crypto_aead_chacha20poly1305_ietf_decrypt(
            back.data(), &n, nullptr, box.data(), box.size(), ad, 3, nonce, key.data());
        benchmark::DoNotOptimize(opened);
    }
    rates(state, messages.size());
}

void DecodeMessages(benchmark::State& state) {
    ts::Out o;
    int count = 0;
    // The size is checked between rounds of five records, so the buffer ends at or a little past
    // 16384 bytes with equally many of each kind.
    for (int i = 0; o.bytes.size() < 16384; ++i, count += 5) {
        ts::rec::entityMove(o, 1000 + i, i % 8, 2, 200);
        ts::rec::effect(o, {std::uint16_t(100 + i), 200, 7}, 12, 0);
        ts::rec::heard(o, 0, "Someone", 20, 0, ts::Pos{100, 200, 7}, "hello there");
        ts::rec::stats(o, {0x03, 150, 200, 45, 123456, 50});
        ts::rec::tileDelta(o, {3, 6, 7, 0}, 4, 5, 0, {{100, 1, 0}, {2000, 3, 0}});
    }
    for (auto _ : state) {
        // A new reader starts again at the first message. The loop also stops at an id or record
        // that cannot be read, while the rate below counts every message written.
        kw::Reader r(o.bytes);
        wire::ServerRecord record;
        std::uint32_t id;
        while (!r.atEnd() && readMessageId(r, id) && wire::readServerRecord(id, r, record))
            benchmark::DoNotOptimize(&record);
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(o.bytes.size()));
}

// The order within Args is what the benchmarks rely on: range(0) is the size and range(1) the
// compressible flag.
void sizes(benchmark::internal::Benchmark* b) {
    for (int compressible : {0, 1})
        for (int n : {100, 16384}) b->Args({n, compressible});
    b->ArgNames({"bytes", "compressible"});
}

} // namespace

BENCHMARK(Seal)->Apply(sizes);
BENCHMARK(Open)->Apply(sizes);
BENCHMARK(SealAndOpen)->Apply(sizes);
// Only sizes are given here, as libsodium does no packing and its body is always noise.
BENCHMARK(SodiumSealAndOpen)->Arg(100)->Arg(16384)->ArgName("bytes");
BENCHMARK(DecodeMessages);
BENCHMARK_MAIN();
