// BLAKE2b, the content hash and SHA-512: standard vectors, the length and key
// limits, block-boundary cases, and cross-checks against libsodium and
// Python's hashlib.
#include "base/hash.hpp"
#include "tests/base/crypto/crypto_test_util.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>
#include <string>

using cryptotest::hex;
using cryptotest::hexOf;
using kw::asBytes;
using kw::Bytes;

namespace {

// Runs during static initialisation, before gtest enters a test body, so libsodium is set up by
// the time a test compares against it. sodium_init may be called repeatedly, so another test file
// doing the same is harmless.
const int sodiumReady = sodium_init();

// Bytes 0, 1, 2 and so on; the cast wraps, so index 256 holds 0 again.
Bytes countingBytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// An empty key means the unkeyed hash. The digest is lowercase hex, so it has twice outLength
// characters.
struct Blake2bCase {
    Bytes message;
    std::size_t outLength;
    Bytes key;
    const char* digest;
};

// The 127- and 128-byte messages sit on either side of a block's end, BLAKE2b blocks being 128
// bytes. The 8-, 20- and 32-byte digests of abc share no prefix with the 64-byte one, because the
// requested length is mixed into the starting state.
TEST(Blake2b, KnownDigests) {
    const Blake2bCase cases[] = {
        // RFC 7693 appendix A
        {Bytes{'a', 'b', 'c'},
         64,
         {},
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de"
         "4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {{},
         64,
         {},
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444"
         "934eb04b903a685b1448b755d56f701afe9be2ce"},
        // a 64-byte key with an empty message: the key block is the last block
        {{},
         64,
         countingBytes(64),
         "10ebb67700b1868efb4417987acf4690ae9d972fb7a590c2f02871799aaa4786b5e996e8f0f4eb981fc214b0"
         "05f42d2ff4233499391653df7aefcbc13fc51568"},
        // exactly one block: a single final block, not a full one and an empty one
        {countingBytes(128),
         64,
         {},
         "2319e3789c47e2daa5fe807f61bec2a1a6537fa03f19ff32e87eecbfd64b7e0e8ccff439ac333b040f19b0c4"
         "ddd11a61e24ac1fe0f10a039806c5dcc0da3d115"},
        {countingBytes(127),
         64,
         {},
         "b6292669ccd38d5f01caae96ba272c76a879a45743afa0725d83b9ebb26665b731f1848c52f11972b6644f55"
         "4c064fa90780dbbbf3a89d4fc31f67df3e5857ef"},
        // short outputs carry their length in the parameter block: not truncations
        {countingBytes(128), 1, {}, "f4"},
        {Bytes{'a', 'b', 'c'}, 8, {}, "d8bb14d833d59559"},
        {Bytes{'a', 'b', 'c'},
         32,
         {},
         "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {Bytes{'a', 'b', 'c'}, 20, Bytes{'k'}, "80c13d2f8ead0851ff032b67bac5384ee17f35c7"},
    };
    for (const auto& c : cases) {
        // The cases have no names, so a failure is identified by its sizes.
        SCOPED_TRACE(testing::Message() << c.message.size() << " bytes, out " << c.outLength
                                        << ", key " << c.key.size());
        EXPECT_EQ(hexOf(kw::blake2b(c.message, c.outLength, c.key)), c.digest);
    }
}

// A refused call is recognised by its empty result. That is unambiguous because the shortest
// digest allowed is one byte.
TEST(Blake2b, RefusesLengthsOutsideTheLimits) {
    const Bytes msg = countingBytes(10);
    EXPECT_TRUE(kw::blake2b(msg, 0).empty());
    EXPECT_TRUE(kw::blake2b(msg, 65).empty());
    EXPECT_TRUE(kw::blake2b(msg, 32, countingBytes(65)).empty());
    // The largest output with the largest key, and below it the smallest output, must still work;
    // this pins the limits at 1 to 64 rather than somewhere inside.
    EXPECT_EQ(kw::blake2b(msg, 64, countingBytes(64)).size(), 64u);
    EXPECT_EQ(kw::blake2b(msg, 1).size(), 1u);
}

// The value comes from the 64-byte digest, not from a BLAKE2b with an 8-byte output. The digest of
// abc begins ba 80 a5 3f 98 1c 4d 0d, which reads as 0x0D4D1C983FA580BA with the lowest byte
// first; an 8-byte output would begin d8 bb instead.
TEST(ContentHash, IsTheDigestsFirstEightBytesLittleEndian) {
    EXPECT_EQ(kw::contentHash(asBytes("abc")), 0x0D4D1C983FA580BAull);
    EXPECT_EQ(kw::contentHash({}), 0x03590142f7026a78ull);
}

// Random messages, keys and output lengths against libsodium's BLAKE2b.
TEST(Blake2b, AgreesWithLibsodium) {
    cryptotest::Stream rng(7693);
    for (std::size_t len : cryptotest::edgeLengths) {
        for (int round = 0; round < 200; ++round) {
            std::size_t out = 1 + rng.below(64);
            // Rounds 0, 4, 8 and so on are unkeyed; the others draw a key length from 0 to 64, so
            // both limits can come up.
            std::size_t keyLen = round % 4 == 0 ? 0 : rng.below(65);
            Bytes msg = rng.bytes(len), key = rng.bytes(keyLen);
            Bytes expected(out);
            // libsodium's generichash is BLAKE2b. A null key with length zero selects its unkeyed
            // mode, which an empty key selects in kw::blake2b.
            ASSERT_EQ(crypto_generichash(expected.data(), out, msg.data(), msg.size(),
                                         keyLen ? key.data() : nullptr, keyLen),
                      0);
            ASSERT_EQ(kw::blake2b(msg, out, key), expected)
                << len << " bytes, out " << out << ", key " << keyLen;
        }
    }
    // One long input of 8192 full blocks and a 77-byte tail, to exercise the block loop and the
    // byte counter far beyond the short lengths above.
    Bytes big = rng.bytes((1 << 20) + 77);
    Bytes expected(64);
    crypto_generichash(expected.data(), 64, big.data(), big.size(), nullptr, 0);
    EXPECT_EQ(kw::blake2b(big, 64), expected);
}

// Must match blake2b_oracle.py.
Bytes oracleMessage(std::size_t n) {
    Bytes m(n);
    // The length enters each byte, so a shorter message is not a prefix of a longer one: the first
    // byte is 10 for n = 1 and 124 for n = 127, after wrapping to eight bits.
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 31 + n * 7 + 3);
    return m;
}
// The same idea for keys, and the script must again use the same formula: a one-byte key is the
// byte 102, and a 64-byte key starts with 165.
Bytes oracleKey(std::size_t k) {
    Bytes m(k);
    for (std::size_t j = 0; j < k; ++j) m[j] = static_cast<std::uint8_t>(j * 17 + k + 101);
    return m;
}

// Every output length 1..64 with every key length 0..64 against hashlib.
TEST(Blake2b, AgreesWithHashlibForEveryOutputAndKeyLength) {
    const char* python = KW_PYTHON;
    ASSERT_TRUE(std::filesystem::exists(python))
        << "the oracle's interpreter is missing: " << python;
    std::string cmd = std::string(python) + " " + KW_BLAKE2B_ORACLE;
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[65536];
    // Reads until fread returns zero, so the script's whole output is drained before pclose waits
    // for it to exit.
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    // pclose hands back the exit status, so a script that fails stops the test here instead of
    // passing with the lines it managed to print.
    ASSERT_EQ(pclose(pipe), 0);

    // These lengths and their order must agree with the script, since each line joins the digests
    // of all eight messages into one hex string.
    const std::size_t lengths[] = {0, 1, 127, 128, 129, 255, 256, 1000};
    std::istringstream lines(text);
    std::size_t out, keyLen, seen = 0;
    std::string digests;
    // A line holds the output length, the key length and the joined digests. For a 64-byte output
    // the last field has 8 * 64 * 2 = 1024 hex digits.
    while (lines >> out >> keyLen >> digests) {
        Bytes key = oracleKey(keyLen), mine;
        for (std::size_t n : lengths) {
            Bytes d = kw::blake2b(oracleMessage(n), out, key);
            mine.insert(mine.end(), d.begin(), d.end());
        }
        ASSERT_EQ(hexOf(mine), digests) << "out " << out << ", key " << keyLen;
        ++seen;
    }
    // Without this count, empty or shortened output would pass, as the loop would simply compare
    // less. 64 output lengths times 65 key lengths make 4160 lines.
    EXPECT_EQ(seen, 64u * 65u);
}

// Hashes in a single update, as the reference for the tests that split or reuse the state.
std::string sha512Hex(kw::ByteView bytes) {
    kw::sha512 h;
    h.update(bytes);
    return hexOf(h.final());
}

// The second message is 112 bytes. Padding needs at least 17 more, which passes the 128-byte
// block, so the length field lands in a second block.
TEST(Sha512, FipsExamples) {
    EXPECT_EQ(sha512Hex(asBytes("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba"
              "3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(sha512Hex(asBytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmn"
                                "oijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b"
              "99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    EXPECT_EQ(sha512Hex({}),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff83"
              "18d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(Sha512, MillionAInUnevenPieces) {
    const Bytes a(1000000, 'a');
    kw::sha512 h;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 72 and onwards, never above 1021, so updates start
    // at many offsets within a block. The position must advance by the old step before the new one
    // is worked out, and min trims the last piece to what is left.
    for (std::size_t at = 0, step = 1; at < a.size(); at += step, step = step * 3 % 1021 + 1)
        h.update(kw::ByteView(a).subspan(at, std::min(step, a.size() - at)));
    EXPECT_EQ(hexOf(h.final()),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0"
              "432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// final must reset both the chaining state and the buffered bytes; anything left from the first
// message would change the second digest.
TEST(Sha512, FinalStartsAFreshState) {
    kw::sha512 h;
    h.update(asBytes("something else first"));
    h.final();
    h.update(asBytes("abc"));
    EXPECT_EQ(hexOf(h.final()), sha512Hex(asBytes("abc")));
}

TEST(Sha512, AgreesWithLibsodiumAcrossSplits) {
    cryptotest::Stream rng(180);
    for (std::size_t len : cryptotest::edgeLengths) {
        for (int round = 0; round < 50; ++round) {
            Bytes msg = rng.bytes(len);
            std::array<std::uint8_t, 64> expected;
            crypto_hash_sha512(expected.data(), msg.data(), msg.size());
            // The split may fall at 0 or at len, so one of the two updates can receive an empty
            // view, which must leave the state unchanged.
            std::size_t split = len ? rng.below(len + 1) : 0;
            kw::sha512 h;
            h.update(kw::ByteView(msg).first(split));
            h.update(kw::ByteView(msg).subspan(split));
            ASSERT_EQ(h.final(), expected) << len << " bytes split at " << split;
        }
    }
}

} // namespace
