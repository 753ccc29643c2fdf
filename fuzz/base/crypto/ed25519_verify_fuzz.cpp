// kw::ed25519Verify on arbitrary keys, signatures and messages. Input: public
// key (32 bytes), signature (64), then the message; short inputs are padded
// with zeros. The answer must not depend on anything but the input.
#include "base/hash.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[96] = {};
    std::size_t n = size < sizeof head ? size : sizeof head;
    if (n > 0) std::memcpy(head, data, n);
    kw::ByteView message(data + n, size - n);
    std::span<const std::uint8_t, 32> key(head, 32);
    std::span<const std::uint8_t, 64> signature(head + 32, 64);
    bool first = kw::ed25519Verify(key, message, signature);
    if (kw::ed25519Verify(key, message, signature) != first) std::abort();
    return 0;
}
