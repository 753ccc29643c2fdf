// kw::aeadOpen on arbitrary keys, nonces, associated data and boxes. Input:
// key (32 bytes), nonce (12), associated-data length (1), associated data,
// then the box; short inputs are padded with zeros. Also seals the box's bytes
// and checks that the seal opens and that a changed byte makes it fail.
#include "base/seal.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

kw::ByteView take(const std::uint8_t*& p, std::size_t& left, std::size_t n) {
    n = n < left ? n : left;
    kw::ByteView v(p, n);
    p += n, left -= n;
    return v;
}

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::Key32 key{};
    kw::Nonce nonce{};
    kw::ByteView k = take(data, size, 32), n = take(data, size, 12), len = take(data, size, 1);
    if (!k.empty()) std::memcpy(key.data(), k.data(), k.size());
    if (!n.empty()) std::memcpy(nonce.data(), n.data(), n.size());
    kw::ByteView ad = take(data, size, len.empty() ? 0 : len[0]);
    kw::ByteView box(data, size);

    kw::Bytes out{1};
    if (kw::aeadOpen(key, nonce, box, out, ad)) {
        check(out.size() == box.size() - 16);
        kw::Bytes again = kw::aeadSeal(key, nonce, out, ad);
        check(again.size() == box.size() && std::memcmp(again.data(), box.data(), box.size()) == 0);
    } else {
        check(out.empty());
    }

    kw::Bytes sealed = kw::aeadSeal(key, nonce, box, ad);
    check(kw::aeadOpen(key, nonce, sealed, out, ad));
    check(out.size() == box.size() &&
          (box.empty() || std::memcmp(out.data(), box.data(), box.size()) == 0));
    sealed[(box.size() * 7 + ad.size()) % sealed.size()] ^= 0x20;
    check(!kw::aeadOpen(key, nonce, sealed, out, ad) && out.empty());
    return 0;
}
