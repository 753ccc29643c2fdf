// Ed25519 verification: RFC 8032 vectors, strict decoding of points and S,
// the cofactored equation on small-order points, bit flips, and signatures
// made by libsodium over random messages.
#include "base/hash.hpp"
#include "tests/base/crypto/crypto_test_util.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>

using cryptotest::hex;
using kw::Bytes;

namespace {

// Kept at namespace scope for its side effect: libsodium is initialized before main, and so before
// any test makes keys or signatures with it.
const int sodiumReady = sodium_init();

// The signature is R in the first 32 bytes and S in the last 32, with S little-endian. The tests
// below change one half or the other by these offsets.
struct Signed {
    std::array<std::uint8_t, 32> key;
    Bytes message;
    std::array<std::uint8_t, 64> signature;
};

// Builds a case from hex text. A wrong length is reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
Signed make(std::string_view key, std::string_view message, std::string_view signature) {
    Signed s{};
    Bytes k = hex(key), sig = hex(signature);
    EXPECT_EQ(k.size(), 32u);
    EXPECT_EQ(sig.size(), 64u);
    // The copy is limited to the array's size, so a literal that is too long fails the check above
    // without writing past the end. One that is too short leaves zeros from the s{} above.
    std::copy_n(k.begin(), std::min<std::size_t>(k.size(), 32), s.key.begin());
    std::copy_n(sig.begin(), std::min<std::size_t>(sig.size(), 64), s.signature.begin());
    s.message = hex(message);
    return s;
}

bool verify(const Signed& s) { return kw::ed25519Verify(s.key, s.message, s.signature); }

// Messages of 0, 1, 2 and 64 bytes with published signatures, so these cases do not depend on
// libsodium agreeing with the code under test.
TEST(Ed25519, Rfc8032Vectors) {
    const Signed cases[] = {
        make("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
             "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e"
             "39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
        make("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
             "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f"
             "3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
        make("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
             "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67"
             "f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
        // TEST SHA(abc): the message is SHA-512 of "abc"
        make("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
             "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba"
             "3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
             "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfb"
             "c7c66431e0303dca179c138ac17ad9bef1177331a704"),
    };
    for (const Signed& s : cases) EXPECT_TRUE(verify(s)) << s.message.size() << " bytes";
}

// Adds L to the S half of a signature (S < L, so S + L stays below 2^256).
void addOrder(std::array<std::uint8_t, 64>& sig) {
    // L, the order of the base point, little-endian like S, so that byte i of one lines up with
    // byte i of the other.
    const Bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // The sum is at most 255 + 255 + 1 = 511, so the carry is 0 or 1. For the signature used
        // below, 5f + ed = 14c stores 4c and carries 1, and then b8 + d3 + 1 = 18c stores 8c and
        // carries 1 again.
        unsigned v = sig[32 + i] + order[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
}

// [L]B is the identity, so S + L satisfies the same equation as S. Without a range check on S,
// anyone could turn one valid signature into a second one for the same message.
TEST(Ed25519, RefusesSAtOrAboveTheOrderEvenWhenItWouldVerifyModL) {
    Signed s = make("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
                    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33b"
                    "acc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // Shows that the signature is good before the change, so the refusal after it can only come
    // from the new S.
    ASSERT_TRUE(verify(s));
    addOrder(s.signature);
    EXPECT_FALSE(verify(s));
    // The largest 32-byte value, 2^256 - 1, which also sets the top bits of S.
    std::fill(s.signature.begin() + 32, s.signature.end(), 0xff);
    EXPECT_FALSE(verify(s));
}

// With the identity as key and R, S = L makes [8][S]B the identity too, so
// only the S < L check refuses it; S = 0 is the same signature, accepted.
TEST(Ed25519, RefusesSEqualToTheOrder) {
    // The identity point has y = 1 and x = 0, and is encoded as y in little-endian with the sign
    // of x in the top bit.
    const char* identity = "0100000000000000000000000000000000000000000000000000000000000000";
    const char* order = "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
    // 64 zero digits are the 32 bytes of S = 0.
    EXPECT_TRUE(verify(make(identity, "", std::string(identity) + std::string(64, '0'))));
    EXPECT_FALSE(verify(make(identity, "", std::string(identity) + order)));
}

// Identity-like and small-order encodings: with R the identity and S = 0,
// [8][S]B and [8](R + [k]A) are both the identity whenever A has order
// dividing 8, so these show exactly which encodings decode.
TEST(Ed25519, StrictDecodingOfKeysAndR) {
    const char* identity = "0100000000000000000000000000000000000000000000000000000000000000";
    // 32 zero bytes for S, which removes the base point from the equation.
    const std::string zeroS(64, '0');
    // The first rows change the key under a valid R, and the last three repeat refused encodings
    // as R under a valid key. Both points must therefore be decoded strictly: y below p, no sign
    // bit with x = 0, and a y that lies on the curve.
    struct Case {
        const char* key;
        const char* r;
        bool valid;
    } cases[] = {
        {identity, identity, true}, // no small-order check beyond the equation
        {"0000000000000000000000000000000000000000000000000000000000000000", identity,
         true}, // y = 0, order 4
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", identity,
         true}, // y = -1, order 2
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", identity,
         false}, // y = p
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", identity,
         false}, // y = p + 1
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", identity,
         false}, // y = 2^255 - 1
        {"0100000000000000000000000000000000000000000000000000000000000080", identity,
         false}, // x = 0, sign set
        {"0200000000000000000000000000000000000000000000000000000000000000", identity,
         false}, // no square root
        {identity, "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
        {identity, "0100000000000000000000000000000000000000000000000000000000000080", false},
        {identity, "0200000000000000000000000000000000000000000000000000000000000000", false},
    };
    for (const auto& c : cases) {
        // The message can stay the same for all rows, because the factor 8 cancels a small-order
        // key whatever the hash k is.
        Signed s = make(c.key, "6d657373616765", std::string(c.r) + zeroS);
        EXPECT_EQ(verify(s), c.valid) << "key " << c.key << ", R " << c.r;
    }
}

// Starts from one valid signature and flips a single bit in a fresh copy each time. The signature
// is tested at all 512 bits, the message and key at regular steps.
TEST(Ed25519, AnyFlippedBitFails) {
    cryptotest::Stream rng(8032);
    std::array<std::uint8_t, 32> pk;
    std::array<std::uint8_t, 64> sk;
    // The generator has a fixed seed, so the key, the message and any failure are the same on each
    // run.
    auto seed = rng.array<32>();
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    // The signature starts as zeros and is filled by the next call. Its length is not asked for,
    // since a detached Ed25519 signature has 64 bytes.
    Signed s{pk, rng.bytes(100), {}};
    crypto_sign_detached(s.signature.data(), nullptr, s.message.data(), s.message.size(),
                         sk.data());
    ASSERT_TRUE(verify(s));
    for (std::size_t bit = 0; bit < 512; ++bit) {
        Signed t = s;
        t.signature[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        ASSERT_FALSE(verify(t)) << "signature bit " << bit;
    }
    // 7 has no common factor with 8, so the steps reach all eight bit positions within a byte
    // while testing 115 of the 800 bits.
    for (std::size_t bit = 0; bit < 8 * s.message.size(); bit += 7) {
        Signed t = s;
        t.message[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        ASSERT_FALSE(verify(t)) << "message bit " << bit;
    }
    // Steps of 3 do the same for the key with 86 of its 256 bits. A changed key either does not
    // decode or is a different point, and both must be refused.
    for (std::size_t bit = 0; bit < 256; bit += 3) {
        Signed t = s;
        t.key[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
        ASSERT_FALSE(verify(t)) << "key bit " << bit;
    }
}

// Signs with libsodium and verifies with kw::ed25519Verify, 10 fresh keys for each of the 20
// lengths. Ed25519 hashes R, the key and the message with SHA-512, so 64 bytes come before the
// message: lengths 63, 64 and 65 put the hashed input just around one 128-byte block.
TEST(Ed25519, VerifiesLibsodiumSignatures) {
    cryptotest::Stream rng(25519);
    for (std::size_t len : cryptotest::edgeLengths) {
        for (int round = 0; round < 10; ++round) {
            std::array<std::uint8_t, 32> pk;
            std::array<std::uint8_t, 64> sk;
            auto seed = rng.array<32>();
            crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
            // One generator runs through both loops, so each round has its own key and message,
            // and changing the lengths or rounds also changes the data of those that follow.
            Signed s{pk, rng.bytes(len), {}};
            crypto_sign_detached(s.signature.data(), nullptr, s.message.data(), len, sk.data());
            ASSERT_TRUE(verify(s)) << len << " bytes";
        }
    }
}

} // namespace
