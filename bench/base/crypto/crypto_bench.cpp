// Throughput of the hashes, the AEAD, X25519 and Ed25519 verification, each
// followed by libsodium doing the same work in the same run ("/ours" and
// "/libsodium" rows side by side), and the ratios at the end.
#include "base/hash.hpp"
#include "base/seal.hpp"
#include "bench/peer_ratio.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

namespace {

// Times each primitive twice from the same starting input, once through kw and once through
// libsodium, so that the two rows of a pair can be compared directly. The input is prepared ahead
// of the timed loop, and the fixed key, nonce and byte pattern make the work repeatable. The bulk
// functions report bytes per second, the curve functions operations per second. The sodium_init
// call sits in a namespace-scope initialiser so that it runs before main starts a benchmark, as
// libsodium wants it ahead of its other functions.
const int sodiumReady = sodium_init();

// Fills n bytes deterministically, keeping the low eight bits of i * 131 + 7: the first three are
// 7, 138 and 13 (269 - 256). As 131 is odd, the sequence goes through all 256 byte values before
// it repeats.
kw::Bytes pattern(std::size_t n) {
    kw::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return b;
}

// The bytes run 1, 4, 7 up to 94 at index 31, so none wraps. The same 32 bytes serve as cipher
// key, one-time authenticator key, X25519 scalar and Ed25519 seed.
const kw::Key32 key = [] {
    kw::Key32 k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(3 * i + 1);
    return k;
}();
const kw::Nonce nonce = kw::counterNonce(42);

void blake2bOurs(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kw::blake2b(msg, 64));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void blake2bSodium(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    std::uint8_t out[64];
    for (auto _ : state) {
        // The null key of length 0 selects unkeyed hashing, and 64 asks for the full digest
        // length, matching the call in blake2bOurs.
        crypto_generichash(out, 64, msg.data(), msg.size(), nullptr, 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sealOurs(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kw::aeadSeal(key, nonce, msg));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void sealSodium(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The extra 16 bytes hold the Poly1305 tag that the combined mode appends, so a 1,024-byte
        // message needs a 1,040-byte box.
        kw::Bytes box(msg.size() + 16); // the same allocation as ours
        crypto_aead_chacha20poly1305_ietf_encrypt(box.data(), nullptr, msg.data(), msg.size(),
                                                  nullptr, 0, nullptr, nonce.data(), key.data());
        benchmark::DoNotOptimize(box);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openOurs(benchmark::State& state) {
    // Sealed once before the loop, so only opening is timed. The rate is later worked out from the
    // plaintext length, without the tag.
    kw::Bytes box = kw::aeadSeal(key, nonce, pattern(static_cast<std::size_t>(state.range(0))));
    kw::Bytes out;
    for (auto _ : state) {
        bool ok = kw::aeadOpen(key, nonce, box, out);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void openSodium(benchmark::State& state) {
    // The box comes from kw::aeadSeal here too, so libsodium opens the same bytes as openOurs.
    // That relies on both using the layout of ciphertext followed by a 16-byte tag.
    kw::Bytes box = kw::aeadSeal(key, nonce, pattern(static_cast<std::size_t>(state.range(0))));
    kw::Bytes out(box.size() - 16);
    for (auto _ : state) {
        int rc = crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), nullptr, nullptr, box.data(),
                                                           box.size(), nullptr, 0, nonce.data(),
                                                           key.data());
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void chachaOurs(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        kw::chacha20(key, nonce, 1, msg);
        benchmark::DoNotOptimize(msg.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void chachaSodium(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Source and destination are the same buffer, so each pass XORs the same keystream over
        // the last result and the contents alternate between the pattern and its ciphertext.
        // ChaCha20 does the same work whatever the data, so this leaves the timing alone. The 1 is
        // the initial block counter, as in chachaOurs.
        crypto_stream_chacha20_ietf_xor_ic(msg.data(), msg.data(), msg.size(), nonce.data(), 1,
                                           key.data());
        benchmark::DoNotOptimize(msg.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void poly1305Ours(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kw::poly1305(key, msg));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void poly1305Sodium(benchmark::State& state) {
    kw::Bytes msg = pattern(static_cast<std::size_t>(state.range(0)));
    std::uint8_t tag[16];
    for (auto _ : state) {
        crypto_onetimeauth_poly1305(tag, msg.data(), msg.size(), key.data());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void x25519Ours(benchmark::State& state) {
    kw::Key32 u = kw::x25519Public(key), k = key;
    for (auto _ : state) {
        // Each result becomes the next input point while the scalar stays fixed, so an iteration
        // can't start before the previous one has finished and the calls can't be folded into one.
        u = kw::x25519(k, u);
        benchmark::DoNotOptimize(u);
    }
    state.SetItemsProcessed(state.iterations());
}
void x25519Sodium(benchmark::State& state) {
    kw::Key32 u = kw::x25519Public(key), k = key;
    for (auto _ : state) {
        // Writes the product over its own input, which gives the same chaining as in x25519Ours,
        // from the same starting point.
        int rc = crypto_scalarmult(u.data(), k.data(), u.data());
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}

// One signature made by libsodium for both verifiers, over a 200-byte message. The member
// initialiser fills msg before the constructor body signs it. The secret key is needed only there
// and isn't kept.
struct SignedMessage {
    std::uint8_t pk[32], sig[64];
    kw::Bytes msg = pattern(200);
    SignedMessage() {
        std::uint8_t sk[64];
        crypto_sign_seed_keypair(pk, sk, key.data());
        crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), sk);
    }
};

void ed25519Ours(benchmark::State& state) {
    SignedMessage s;
    for (auto _ : state) {
        bool ok = kw::ed25519Verify(std::span<const std::uint8_t, 32>(s.pk), s.msg,
                                    std::span<const std::uint8_t, 64>(s.sig));
        // A refused signature turns the row into an error, so the time of an early rejection can't
        // pass for that of a full verification.
        if (!ok) state.SkipWithError("signature refused");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
void ed25519Sodium(benchmark::State& state) {
    SignedMessage s;
    for (auto _ : state) {
        int rc = crypto_sign_verify_detached(s.sig, s.msg.data(), s.msg.size(), s.pk);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr long kib = 1024, mib = 1 << 20;

// Both rows of a pair share the name before the slash and take the same sizes; keep them matched
// when adding one. The AEAD runs at 1 KiB as well as 1 MiB because the cost of setting up each
// call shows at the small size and nearly vanishes at the large one.
BENCHMARK(blake2bOurs)->Name("blake2b-512/ours")->Arg(mib);
BENCHMARK(blake2bSodium)->Name("blake2b-512/libsodium")->Arg(mib);
BENCHMARK(sealOurs)->Name("aead-seal/ours")->Arg(kib)->Arg(mib);
BENCHMARK(sealSodium)->Name("aead-seal/libsodium")->Arg(kib)->Arg(mib);
BENCHMARK(openOurs)->Name("aead-open/ours")->Arg(kib)->Arg(mib);
BENCHMARK(openSodium)->Name("aead-open/libsodium")->Arg(kib)->Arg(mib);
BENCHMARK(chachaOurs)->Name("chacha20/ours")->Arg(mib);
BENCHMARK(chachaSodium)->Name("chacha20/libsodium")->Arg(mib);
BENCHMARK(poly1305Ours)->Name("poly1305/ours")->Arg(mib);
BENCHMARK(poly1305Sodium)->Name("poly1305/libsodium")->Arg(mib);
BENCHMARK(x25519Ours)->Name("x25519/ours");
BENCHMARK(x25519Sodium)->Name("x25519/libsodium");
BENCHMARK(ed25519Ours)->Name("ed25519-verify/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ed25519Sodium)->Name("ed25519-verify/libsodium")->Unit(benchmark::kMicrosecond);

} // namespace

// Takes the place of BENCHMARK_MAIN so that the ratios can follow the ordinary results.
int main(int argc, char** argv) { return benchpeer::runWithRatios(argc, argv); }
