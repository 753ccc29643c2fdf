// X25519, ChaCha20, Poly1305 and the AEAD: RFC 7748 and RFC 8439 vectors,
// refusals and tampering tables, cross-checks against libsodium around the
// block and vector-width boundaries, counter nonces and random bytes.
#include "base/seal.hpp"
#include "tests/base/crypto/crypto_test_util.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>

using cryptotest::hex;
using cryptotest::hexOf;
using kw::asBytes;
using kw::Bytes;

namespace {

// Done before the tests run, so that the libsodium calls below find the library set up.
const int sodiumReady = sodium_init();

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function. A
// string of the wrong length is reported and the copy is capped at 32 bytes; a short one leaves
// the remaining bytes zero.
kw::Key32 key32(std::string_view h) {
    kw::Key32 k{};
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 32u);
    std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 32), k.begin());
    return k;
}
// The same conversion for a 12-byte nonce, with the same handling of a wrong length.
kw::Nonce nonce12(std::string_view h) {
    kw::Nonce n{};
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 12u);
    std::copy_n(b.begin(), std::min<std::size_t>(b.size(), 12), n.begin());
    return n;
}
// Consecutive byte values from the given start, wrapping at 256: a start of 0x80 gives 80, 81 and
// so on up to 9f.
kw::Key32 countingKey(std::uint8_t from) {
    kw::Key32 k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(from + i);
    return k;
}

// 375 bytes, shared by the ChaCha20 and Poly1305 vectors. It is five full 64-byte blocks and 55
// bytes over, and for Poly1305 it ends in a partial 16-byte block. Changing a character here or in
// the next two texts breaks the expected values.
const std::string ietfText =
    "Any submission to the IETF intended by the Contributor for publication as all or part of "
    "an IETF Internet-Draft or RFC and any statement made within the context of an IETF activity "
    "is considered an \"IETF Contribution\". Such statements include oral statements in IETF "
    "sessions, as well as written and electronic communications made at any time or place, "
    "which are addressed to";
const std::string jabberwocky =
    "'Twas brillig, and the slithy toves\nDid gyre and gimble in the "
    "wabe:\nAll mimsy were the borogoves,\nAnd the mome raths outgrabe.";
const std::string sunscreen = "Ladies and Gentlemen of the class of '99: If I could offer you only "
                              "one tip for the future, sunscreen would be it.";
const char* jabberKey = "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0";

// ---- X25519 ----

TEST(X25519, Rfc7748Vectors) {
    // All three are 32-byte strings in hex, in the little-endian order X25519 uses on the wire.
    struct Case {
        const char *scalar, *u, *out;
    } cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(kw::x25519(key32(c.scalar), key32(c.u))), c.out);
}

TEST(X25519, Rfc7748Iterations) {
    // Both start as the encoded base point: 9 in the lowest byte and zeros after it.
    kw::Key32 k{9}, u{9};
    for (int i = 1; i <= 1000; ++i) {
        kw::Key32 r = kw::x25519(k, u);
        // The old scalar becomes the next u-coordinate and the result becomes the next scalar. The
        // order matters: assigning k first would lose the value u needs.
        u = k, k = r;
        // The value after one step is checked separately, so a basic error can be told from one
        // that only shows up in the long chain.
        if (i == 1) {
            EXPECT_EQ(hexOf(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(hexOf(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Checks each stage: the public keys from the private ones, then the secret each side derives from
// its own private key and the other's public key. Both must equal the published value, not merely
// each other.
TEST(X25519, Rfc7748KeyAgreement) {
    kw::Key32 alice = key32("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    kw::Key32 bob = key32("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    kw::Key32 alicePub = kw::x25519Public(alice), bobPub = kw::x25519Public(bob);
    EXPECT_EQ(hexOf(alicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hexOf(bobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    kw::Key32 s1, s2;
    ASSERT_TRUE(kw::x25519Shared(alice, bobPub, s1));
    ASSERT_TRUE(kw::x25519Shared(bob, alicePub, s2));
    EXPECT_EQ(hexOf(s1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(s1, s2);
}

// Peer keys of small order (and encodings of them that are not reduced)
// give the all-zero secret, which x25519Shared refuses.
TEST(X25519, SharedRefusesSmallOrderPeers) {
    const char* peers[] = {
        "0000000000000000000000000000000000000000000000000000000000000000", // 0
        "0100000000000000000000000000000000000000000000000000000000000000", // 1
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p, that is 0
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p + 1, that is 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800", // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157", // order 8
        "0000000000000000000000000000000000000000000000000000000000000080", // 0, top bit set
    };
    cryptotest::Stream rng(25519);
    for (const char* peer : peers) {
        // The secret may be random because clamping makes the scalar a multiple of 8, which takes
        // each of these points to the identity.
        kw::Key32 secret = rng.array<32>(), out;
        EXPECT_FALSE(kw::x25519Shared(secret, key32(peer), out)) << peer;
        // out is declared without an initialiser, so x25519Shared has to write zeros to it on
        // refusal too, leaving a caller who ignores the result with no partial secret.
        EXPECT_EQ(out, kw::Key32{}) << peer;
    }
}

// x25519 clamps the scalar itself and masks bit 255 of u, so callers may pass raw random bytes.
// Each half changes only bits that must be ignored and expects an equal result.
TEST(X25519, ClampedBitsAndTheTopBitOfUDoNotMatter) {
    cryptotest::Stream rng(7748);
    for (int i = 0; i < 20; ++i) {
        kw::Key32 k = rng.array<32>(), u = rng.array<32>();
        kw::Key32 clamped = k, flipped = u;
        // Clears the low three bits of the first byte, then clears the top bit of the last byte
        // and sets the one below it. A first byte of ff becomes f8; a last byte of 00 becomes 40
        // and ff becomes 7f.
        clamped[0] &= 248, clamped[31] = (clamped[31] & 127) | 64;
        flipped[31] ^= 0x80;
        EXPECT_EQ(kw::x25519(k, u), kw::x25519(clamped, u));
        EXPECT_EQ(kw::x25519(k, u), kw::x25519(k, flipped));
    }
}

TEST(X25519, AgreesWithLibsodium) {
    cryptotest::Stream rng(121665);
    for (int i = 0; i < 2000; ++i) {
        kw::Key32 k = rng.array<32>(), u = rng.array<32>(), expected;
        // Every fourth round uses a real public key. The other rounds use random bytes, about half
        // of which are not x-coordinates on the curve but on its twist, and the ladder must handle
        // those the same way.
        if (i % 4 == 0) u = kw::x25519Public(rng.array<32>());
        // crypto_scalarmult reports failure when the result is all zeros, so this also confirms
        // that the round has a usable expected value.
        ASSERT_EQ(crypto_scalarmult(expected.data(), k.data(), u.data()), 0);
        ASSERT_EQ(kw::x25519(k, u), expected) << i;
    }
    // Fixed-base multiplication is compared separately, as libsodium has its own function for it.
    kw::Key32 k = rng.array<32>(), expected;
    crypto_scalarmult_base(expected.data(), k.data());
    EXPECT_EQ(kw::x25519Public(k), expected);
}

// ---- ChaCha20 ----

struct StreamCase {
    // The counter is the number of the first key stream block, so a case can start in the middle
    // of a stream. The cipher is hex of the same length as the plain bytes.
    kw::Key32 key;
    const char* nonce;
    std::uint32_t counter;
    Bytes plain;
    const char* cipher;
};

TEST(ChaCha20, Rfc8439Vectors) {
    // The 1 is in the last byte of the key, after 31 zero bytes. In the key below, ff is the
    // second byte. Together they show that both ends of the key reach the right state words.
    const kw::Key32 zero{}, one = key32(std::string(62, '0') + "01");
    const kw::Key32 zeroFf = key32("00ff" + std::string(60, '0'));
    // Encrypting zeros yields the key stream itself, which is what the block vectors list.
    const Bytes zeros(64);
    const StreamCase cases[] = {
        // section 2.4.2
        {countingKey(0), "000000000000004a00000000", 1, Bytes(sunscreen.begin(), sunscreen.end()),
         "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dab"
         "cd62b3571639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806"
         "818ce91ab77937365af90bbf74a35be6b40b8eedf2785e42874d"},
        // appendix A.1: key stream blocks
        {zero, "000000000000000000000000", 0, zeros,
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03f"
         "b8d84a376a43b8f41518a11cc387b669b2ee6586"},
        {zero, "000000000000000000000000", 1, zeros,
         "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b0"
         "74d839d531ed1f28510afb45ace10a1f4b794d6f"},
        {one, "000000000000000000000000", 1, zeros,
         "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a8eca00bbb4a73bdad192b5c4"
         "2f73f2fd4e273644c8b36125a64addeb006c13a0"},
        {zeroFf, "000000000000000000000000", 2, zeros,
         "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca13b25aa26cb4a648cb9b9d1b"
         "e65b2c0924a66c54d545ec1b7374f4872e99f096"},
        {zero, "000000000000000000000002", 0, zeros,
         "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c78a970e0e955c14f3a88e741b"
         "97c286f75f8fc299e8148362fa198a39531bed6d"},
        // appendix A.2
        {one, "000000000000000000000002", 1, Bytes(ietfText.begin(), ietfText.end()),
         "a3fbf07df3fa2fde4f376ca23e82737041605d9f4f4f57bd8cff2c1d4b7955ec2a97948bd3722915c8f3d337"
         "f7d370050e9e96d647b7c39f56e031ca5eb6250d4042e02785ececfa4b4bb5e8ead0440e20b6e8db09d881a7"
         "c6132f420e52795042bdfa7773d8a9051447b3291ce1411c680465552aa6c405b7764d5e87bea85ad00f8449"
         "ed8f72d0d662ab052691ca66424bc86d2df80ea41f43abf937d3259dc4b2d0dfb48a6c9139ddd7f76966e928"
         "e635553ba76c5c879d7b35d49eb2e62b0871cdac638939e25e8a1e0ef9d5280fa8ca328b351c3c765989cbcf"
         "3daa8b6ccc3aaf9f3979c92b3720fc88dc95ed84a1be059c6499b9fda236e7e818b04b0bc39c1e876b193bfe"
         "5569753f88128cc08aaa9b63d1a16f80ef2554d7189c411f5869ca52c5b83fa36ff216b9c1d30062bebcfd2d"
         "c5bce0911934fda79a86f6e698ced759c3ff9b6477338f3da4f9cd8514ea9982ccafb341b2384dd902f3d1ab"
         "7ac61dd29c6f21ba5b862f3730e37cfdc4fd806c22f221"},
        {key32(jabberKey), "000000000000000000000002", 42,
         Bytes(jabberwocky.begin(), jabberwocky.end()),
         "62e6347f95ed87a45ffae7426f27a1df5fb69110044c0d73118effa95b01e5cf166d3df2d721caf9b21e5fb1"
         "4c616871fd84c54f9d65b283196c7fe4f60553ebf39c6402c42234e32a356b3e764312a61a5532055716ead6"
         "962568f87d3f3f7704c6a8d1bcd1bf4d50d6154b6da731b187b58dfd728afa36757a797ac188d1"},
    };
    for (const auto& c : cases) {
        // chacha20 works in place, so each case is copied before it is transformed.
        Bytes data = c.plain;
        kw::chacha20(c.key, nonce12(c.nonce), c.counter, data);
        EXPECT_EQ(hexOf(data), c.cipher) << c.nonce << " from block " << c.counter;
    }
}

// Tests the block function directly, below the chacha20 call that XORs its output into data.
TEST(ChaCha20, BlockFunctionRfc8439) {
    kw::ChachaState s;
    kw::chachaSetup(s, countingKey(0), nonce12("000000090000004a00000000"), 1);
    std::uint8_t block[64];
    kw::chachaBlock(s, block);
    EXPECT_EQ(hexOf(block), "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4ed2826"
                            "446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
    // Word 12 is the block counter. chachaBlock moves it from 1 to 2, so repeated calls on one
    // state give consecutive blocks.
    EXPECT_EQ(s.words[12], 2u);
}

// Lengths that mix the 8-block, 4-block and single-block paths, from
// counters that do and do not line up with them.
TEST(ChaCha20, AgreesWithLibsodium) {
    cryptotest::Stream rng(8439);
    // Most of these sit at or next to a multiple of 256 bytes, that is four blocks. The length
    // 4096 + 320 + 17 is eight runs of 8 blocks, one run of 4, one single block and a 17-byte
    // tail, so one call passes through each path.
    const std::size_t lengths[] = {
        1,    63,  64,  65,   255,  256,  257,  511,  512,  513,
        767,  768, 769, 1023, 1024, 1025, 1279, 1280, 1281, 4096 + 320 + 17,
        70000};
    for (std::size_t len : lengths) {
        for (std::uint32_t counter : {0u, 1u, 7u, 0xffffffe0u}) {
            // From 0xffffffe0 only 32 blocks remain, so lengths up to 1281 run with that counter,
            // while 4433 and 70000 are skipped because they would pass 2^32.
            if (counter > 0xffffffffu - len / 64) continue; // libsodium refuses to wrap
            kw::Key32 key = rng.array<32>();
            kw::Nonce nonce = rng.array<12>();
            Bytes plain = rng.bytes(len), expected(len), mine = plain;
            crypto_stream_chacha20_ietf_xor_ic(expected.data(), plain.data(), len, nonce.data(),
                                               counter, key.data());
            kw::chacha20(key, nonce, counter, mine);
            ASSERT_EQ(mine, expected) << len << " bytes from block " << counter;
        }
    }
}

// ---- Poly1305 ----

TEST(Poly1305, Rfc8439Vectors) {
    // A Poly1305 key is r, then s, 16 bytes each, read little-endian. These halves stand for r = 1
    // and r = 2.
    const Bytes r1 = hex("01" + std::string(30, '0')), r2 = hex("02" + std::string(30, '0'));
    // r10 has a 1 in its lowest byte and a 4 in byte 8, so it is 1 + 4 * 2^64 and both 64-bit
    // halves take part in the multiplication.
    const Bytes r10 = hex("01000000000000000400000000000000"), z16(16), ff16(16, 0xff);
    const Bytes s36 = hex("36e5f6b5c5e06070f0efca96227a863e");
    const Bytes t10 = hex("e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000"
                          "00000000000000000000000001000000000000000000000000000000");
    // Joins key halves or message blocks, so that the cases below show how they are built up.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto fill = [](std::size_t n, std::uint8_t v) { return Bytes(n, v); };
    const Bytes ietf(ietfText.begin(), ietfText.end()), jab(jabberwocky.begin(), jabberwocky.end());
    // Tracing the first edge case, r = 2, s = 0 and a block of sixteen ff bytes: the block gets an
    // extra bit above it and becomes 2^129 - 1, doubled that is 2^130 - 2, and modulo 2^130 - 5 it
    // leaves 3. The next case reaches 3 through the final addition of s, whose carry out of 128
    // bits is dropped.
    struct Case {
        Bytes key, text;
        const char* tag;
    } cases[] = {
        {hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
         Bytes(asBytes("Cryptographic Forum Research Group").begin(),
               asBytes("Cryptographic Forum Research Group").end()),
         "a8061dc1305136c6c22b8baf0c0127a9"},
        {Bytes(32), Bytes(64), "00000000000000000000000000000000"},
        {cat({z16, s36}), ietf, "36e5f6b5c5e06070f0efca96227a863e"},
        {cat({s36, z16}), ietf, "f3477e7cd95417af89a6b8794c310cf0"},
        {hex(jabberKey), jab, "4541669a7eaaee61e708dc7cbcc5eb62"},
        // the reduction edge cases of appendix A.3
        {cat({r2, z16}), ff16, "03000000000000000000000000000000"},
        {cat({r2, ff16}), r2, "03000000000000000000000000000000"},
        {cat({r1, z16}), cat({ff16, {0xf0}, fill(15, 0xff), {0x11}, fill(15, 0)}),
         "05000000000000000000000000000000"},
        {cat({r1, z16}), cat({ff16, {0xfb}, fill(15, 0xfe), fill(16, 0x01)}),
         "00000000000000000000000000000000"},
        {cat({r2, z16}), cat({{0xfd}, fill(15, 0xff)}), "faffffffffffffffffffffffffffffff"},
        {cat({r10, z16}), t10, "14000000000000005500000000000000"},
        {cat({r10, z16}), Bytes(t10.begin(), t10.begin() + 48), "13000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        // The keys are plain byte vectors here, so each has to hold exactly the 32 bytes this view
        // covers.
        EXPECT_EQ(hexOf(kw::poly1305(kw::KeyView(c.key.data(), 32), c.text)), c.tag)
            << c.text.size() << " bytes";
    }
}

// Compares the one-call form and the setup, update, finish sequence with the same expected tag, so
// a failure shows which of them is wrong.
TEST(Poly1305, AgreesWithLibsodiumInAnyPieces) {
    cryptotest::Stream rng(1305);
    for (std::size_t len : cryptotest::edgeLengths) {
        for (int round = 0; round < 40; ++round) {
            kw::Key32 key = rng.array<32>();
            Bytes msg = rng.bytes(len);
            kw::Tag expected;
            crypto_onetimeauth_poly1305(expected.data(), msg.data(), msg.size(), key.data());
            ASSERT_EQ(kw::poly1305(key, msg), expected) << len << " bytes at once";
            kw::Poly1305State st;
            kw::poly1305Setup(st, key);
            for (std::size_t at = 0; at < len;) {
                // Pieces are 0 to 39 bytes, hence shorter than, equal to or longer than a 16-byte
                // block, and the state has to carry a partial block from one update to the next. A
                // draw of 0 makes an empty update and the loop tries again.
                std::size_t n = std::min(len - at, rng.below(40));
                kw::poly1305Update(st, kw::ByteView(msg).subspan(at, n));
                at += n;
            }
            // A message of length zero would come here straight from setup, with no update in
            // between.
            ASSERT_EQ(kw::poly1305Finish(st), expected) << len << " bytes";
        }
    }
}

// ---- AEAD ----

TEST(Aead, Rfc8439Seal) {
    const kw::Key32 key = countingKey(0x80);
    const kw::Nonce nonce = nonce12("070000004041424344454647");
    const Bytes ad = hex("50515253c0c1c2c3c4c5c6c7");
    Bytes box = kw::aeadSeal(key, nonce, asBytes(sunscreen), ad);
    EXPECT_EQ(hexOf(box),
              "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fa"
              "fb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4"
              "fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
              "1ae10b594f09e26a7e902ecbd0600691"); // the tag
    Bytes out;
    ASSERT_TRUE(kw::aeadOpen(key, nonce, box, out, ad));
    EXPECT_EQ(kw::asText(out), sunscreen);
}

TEST(Aead, Rfc8439OneTimeKeys) {
    // The Poly1305 key is block 0 of the key stream (sections 2.6.2 and A.4).
    struct Case {
        // otk is the expected first half of block 0, as hex.
        kw::Key32 key;
        const char *nonce, *otk;
    } cases[] = {
        {countingKey(0x80), "000000000001020304050607",
         "8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"},
        {kw::Key32{}, "000000000000000000000000",
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"},
        {key32(std::string(62, '0') + "01"), "000000000000000000000002",
         "ecfa254f845f647473d3cb140da9e87606cb33066c447b87bc2666dde3fbb739"},
        {key32(jabberKey), "000000000000000000000002",
         "965e3bc6f9ec7ed9560808f4d229f94b137ff275ca9b3fcbdd59deaad23310ae"},
    };
    for (const auto& c : cases) {
        kw::ChachaState s;
        // The counter must be 0 here; the message itself is encrypted from block 1, so the
        // one-time key never overlaps with key stream used on data.
        kw::chachaSetup(s, c.key, nonce12(c.nonce), 0);
        std::uint8_t block[64];
        kw::chachaBlock(s, block);
        // Only the first 32 of the block's 64 bytes form the key, r and then s; the others are
        // discarded.
        EXPECT_EQ(hexOf(kw::ByteView(block, 32)), c.otk) << c.nonce;
    }
}

// Opens a box that was not made by aeadSeal, so a mistake shared by sealing and opening cannot
// cancel out.
TEST(Aead, Rfc8439Open) {
    const Bytes box = hex(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e38"
        "2d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f9"
        "82b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d"
        "46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a0d072b04"
        "b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a1049"
        "e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709beead9d6789"
        "0cbb22392336fea1851f38");
    Bytes out;
    ASSERT_TRUE(kw::aeadOpen(key32(jabberKey), nonce12("000000000102030405060708"), box, out,
                             hex("f33388860000000000004e91")));
    // The escapes are the UTF-8 bytes of curly quotation marks. A hex escape runs on for as long
    // as hex digits follow; the first one ends properly because w is not such a digit.
    EXPECT_EQ(kw::asText(out),
              "Internet-Drafts are draft documents valid for a maximum of six months and may be "
              "updated, replaced, or obsoleted by other documents at any time. It is inappropriate "
              "to use Internet-Drafts as reference material or to cite them other than as "
              "/\xe2\x80\x9cwork in progress./\xe2\x80\x9d");
}

// With nothing to encrypt, the tag still authenticates the associated data and the two lengths, so
// the box is 16 bytes and not empty.
TEST(Aead, EmptyPlainBytesSealToTheTagAlone) {
    const kw::Key32 key = countingKey(3);
    const kw::Nonce nonce = kw::counterNonce(5);
    Bytes box = kw::aeadSeal(key, nonce, {}, asBytes("ad"));
    ASSERT_EQ(box.size(), 16u);
    // aeadTag takes the associated data and then the ciphertext, which is empty here.
    kw::Tag tag = kw::aeadTag(key, nonce, asBytes("ad"), {});
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), box.begin()));
    // Starts with contents so that a successful open must replace what was in out, not append to
    // it or leave it.
    Bytes out{1, 2, 3};
    EXPECT_TRUE(kw::aeadOpen(key, nonce, box, out, asBytes("ad")));
    EXPECT_TRUE(out.empty());
}

// Every change to what the tag covers makes opening fail and leaves out empty.
TEST(Aead, TamperingFails) {
    const kw::Key32 key = countingKey(9);
    const kw::Nonce nonce = kw::counterNonce(77);
    const Bytes ad = hex("0102030405");
    const Bytes box =
        kw::aeadSeal(key, nonce, asBytes("a secret of some length, 40 bytes long."), ad);
    // n is the ciphertext length, 39 here, so tag byte 15 is box byte 54, the last one.
    const std::size_t n = box.size() - 16;
    // Names the input that a case alters: the ciphertext, the tag, the associated data, the nonce,
    // or the length of the box.
    enum What { Text, Tag, Ad, NonceByte, Short };
    // The indices pick the first and last byte of each part, plus one inside the text, so a
    // comparison or a MAC that stops early is caught. The two Short cases are a box one byte
    // smaller than a tag and an empty box.
    struct Case {
        What what;
        std::size_t index; // byte index, or the box length for Short
        std::uint8_t bit;
    } cases[] = {
        {Text, 0, 0x01},       {Text, 17, 0x80}, {Text, n - 1, 0x10}, {Tag, 0, 0x01},
        {Tag, 15, 0x80},       {Ad, 0, 0x01},    {Ad, 4, 0x40},       {NonceByte, 0, 0x01},
        {NonceByte, 11, 0x80}, {Short, 15, 0},   {Short, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case works on new copies, so exactly one change is in effect at a time.
        Bytes b = box, a = ad;
        kw::Nonce nn = nonce;
        if (c.what == Text) b[c.index] ^= c.bit;
        if (c.what == Tag) b[n + c.index] ^= c.bit;
        if (c.what == Ad) a[c.index] ^= c.bit;
        if (c.what == NonceByte) nn[c.index] ^= c.bit;
        if (c.what == Short) b.resize(c.index);
        // Not empty beforehand, so the check below proves that a failed open clears out.
        Bytes out{9};
        EXPECT_FALSE(kw::aeadOpen(key, nn, b, out, a)) << int(c.what) << " at " << c.index;
        EXPECT_TRUE(out.empty());
    }
    // Leaving out the associated data must fail as well. The untouched box then opens with the
    // same key and nonce, which shows that the failures above came from the changes.
    Bytes out;
    EXPECT_FALSE(kw::aeadOpen(key, nonce, box, out)) << "associated data left out";
    EXPECT_TRUE(kw::aeadOpen(key, nonce, box, out, ad));
}

TEST(Aead, OpensInPlace) {
    const kw::Key32 key = countingKey(11);
    const kw::Nonce nonce = kw::counterNonce(3);
    Bytes buf = kw::aeadSeal(key, nonce, asBytes("opened where it lies"));
    // The box is both input and output: the tag has to be checked against the ciphertext before
    // decryption overwrites it, and the buffer then shrinks by the 16 tag bytes.
    ASSERT_TRUE(kw::aeadOpen(key, nonce, buf, buf));
    EXPECT_EQ(kw::asText(buf), "opened where it lies");
    Bytes bad = kw::aeadSeal(key, nonce, asBytes("x"));
    bad[0] ^= 1;
    // On failure the shared buffer is emptied like any other output, so a caller opening in place
    // loses the box as well.
    EXPECT_FALSE(kw::aeadOpen(key, nonce, bad, bad));
    EXPECT_TRUE(bad.empty());
}

TEST(Aead, AgreesWithLibsodium) {
    cryptotest::Stream rng(2880);
    std::vector<std::size_t> lengths(std::begin(cryptotest::edgeLengths),
                                     std::end(cryptotest::edgeLengths));
    // Adds lengths around 8 blocks and larger ones that end in odd remainders, up to just over 1
    // MiB.
    for (std::size_t extra :
         {511u, 512u, 513u, 1024u + 256u + 3u, 8191u, 8192u, 16384u + 65u, (1u << 20) + 5u})
        lengths.push_back(extra);
    for (std::size_t len : lengths) {
        for (int round = 0; round < 20; ++round) {
            kw::Key32 key = rng.array<32>();
            kw::Nonce nonce = rng.array<12>();
            // Associated data is 0 to 39 bytes, so it may be absent, or need padding to a multiple
            // of 16 before the ciphertext is authenticated.
            Bytes plain = rng.bytes(len), ad = rng.bytes(rng.below(40));
            Bytes expected(len + 16);
            unsigned long long boxLen = 0;
            // The null argument is a secret nonce that this construction does not use. libsodium
            // writes ciphertext and tag into one buffer, the layout aeadSeal is expected to
            // produce.
            crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &boxLen, plain.data(), len,
                                                      ad.data(), ad.size(), nullptr, nonce.data(),
                                                      key.data());
            ASSERT_EQ(kw::aeadSeal(key, nonce, plain, ad), expected) << len << " bytes";
            Bytes text = plain;
            // The in-place form leaves text at its original length and returns the tag separately,
            // so the two are compared with the matching parts of the expected box.
            const kw::Tag tag = kw::aeadSealInPlace(key, nonce, text, ad);
            ASSERT_TRUE(std::equal(text.begin(), text.end(), expected.begin()));
            ASSERT_TRUE(std::equal(tag.begin(), tag.end(), expected.begin() + long(len)));
            Bytes out;
            ASSERT_TRUE(kw::aeadOpen(key, nonce, expected, out, ad));
            ASSERT_EQ(out, plain);
            // Long messages get one round rather than twenty, to keep the test quick.
            if (len > 4096) break;
        }
    }
}

// ---- nonces and random bytes ----

TEST(CounterNonce, IsFourZeroBytesAndTheCounterLittleEndian) {
    EXPECT_EQ(hexOf(kw::counterNonce(1)), "000000000100000000000000");
    EXPECT_EQ(hexOf(kw::counterNonce(0x0D4D1C983FA580BAull)), "00000000ba80a53f981c4d0d");
}

TEST(RandomBytes, FillsBuffers) {
    // A request for zero bytes succeeds and must not need a valid pointer.
    EXPECT_TRUE(kw::randomBytes(nullptr, 0));
    kw::Key32 a{}, b{};
    ASSERT_TRUE(kw::randomBytes(a.data(), a.size()));
    ASSERT_TRUE(kw::randomBytes(b.data(), b.size()));
    // Both arrays start as zeros, so this fails if nothing was written. Two honest 32-byte draws
    // match with a chance of 2^-256.
    EXPECT_NE(a, b);
    // larger than one getrandom call returns, so the loop must continue
    Bytes big((1u << 25) + 100);
    // On Linux one getrandom call returns at most 2^25 - 1 bytes, so for this buffer at least the
    // last 101 must come from a later call.
    ASSERT_TRUE(kw::randomBytes(big.data(), big.size()));
    std::uint8_t tail = 0;
    // ORs the last 64 bytes together, all of them beyond the first call's reach. The vector starts
    // zeroed, so the result stays 0 if the loop stopped early; random bytes would do that with a
    // chance of 2^-512.
    for (std::size_t i = big.size() - 64; i < big.size(); ++i) tail |= big[i];
    EXPECT_NE(tail, 0);
}

} // namespace

// An empty buffer's data pointer may be null: wiping it touches nothing (the
// sanitizer stage fails a null pointer handed to memset).
TEST(Wipe, ClearsTheBytesAndTakesAnEmptyBuffer) {
    Bytes secret = {1, 2, 3};
    kw::wipe(secret.data(), secret.size());
    // The size is unchanged, as wipe overwrites the bytes and does not shorten the vector. The
    // extra parentheses keep the macro from taking the commas in the braces as argument
    // separators.
    EXPECT_EQ(secret, (Bytes{0, 0, 0}));
    Bytes none;
    kw::wipe(none.data(), none.size());
    kw::wipe(nullptr, 0);
}
