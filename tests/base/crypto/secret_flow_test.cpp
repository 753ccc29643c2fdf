// Secret data must not steer branches or memory addresses. Run under
// valgrind's memcheck (the "secret_flow_memcheck" test does), the keys and
// texts below are marked undefined, so any branch or index that depends on
// them is reported as a use of an uninitialised value; outputs are marked
// defined again before they are compared. Outside valgrind the marks do
// nothing and the results are checked against the plain calls.
#include "base/hash.hpp"
#include "base/seal.hpp"
#include "tests/base/crypto/crypto_test_util.hpp"

#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

namespace {

template <class T>
void secret(T& bytes) {
    VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size());
}
template <class T>
void published(T& bytes) {
    VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
}

TEST(SecretFlow, X25519LadderIsBlindToTheScalar) {
    cryptotest::Stream rng(25519);
    for (int round = 0; round < 4; ++round) {
        kw::Key32 scalar = rng.array<32>(), u = rng.array<32>();
        const kw::Key32 expected = kw::x25519(scalar, u);
        secret(scalar);
        kw::Key32 out = kw::x25519(scalar, u);
        published(out);
        EXPECT_EQ(out, expected);
    }
}

TEST(SecretFlow, SealingIsBlindToKeyAndText) {
    cryptotest::Stream rng(8439);
    for (std::size_t len : {0u, 1u, 63u, 64u, 255u, 513u, 4096u + 17u, 20000u}) {
        kw::Key32 key = rng.array<32>();
        const kw::Nonce nonce = rng.array<12>();
        kw::Bytes plain = rng.bytes(len);
        const kw::Bytes expected = kw::aeadSeal(key, nonce, plain);
        secret(key), secret(plain);
        kw::Bytes box = kw::aeadSeal(key, nonce, plain);
        kw::Tag tag = kw::poly1305(key, plain);
        published(box), published(tag);
        EXPECT_EQ(box, expected) << len << " bytes";
        published(key), published(plain);
        EXPECT_EQ(tag, kw::poly1305(key, plain)) << len << " bytes";
    }
}

TEST(SecretFlow, KeyedHashIsBlindToKeyAndText) {
    cryptotest::Stream rng(7693);
    for (std::size_t len : {0u, 1u, 128u, 129u, 1000u, 5000u}) {
        kw::Bytes key = rng.bytes(32), message = rng.bytes(len);
        const kw::Bytes expected = kw::blake2b(message, 64, key);
        secret(key), secret(message);
        kw::Bytes digest = kw::blake2b(message, 64, key);
        published(digest);
        EXPECT_EQ(digest, expected) << len << " bytes";
    }
}

} // namespace
