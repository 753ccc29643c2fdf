// Frame readers on arbitrary bytes. The first byte picks the form: a raw
// inbound stream for takeFrame and FrameCipher::open (lengths, tags), or
// bodies sealed here under the receive key, so that the flag, the LZ body and
// the tick delta behind the tag are reached too. Opened messages are read as
// a link reads them.
#include "base/seal.hpp"
#include "net/frame.hpp"
#include "net/records.hpp"

#include <cstdlib>

namespace {

kr::net::SessionKeys keys() {
    kr::net::SessionKeys k{};
    for (int i = 0; i < 64; ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return k;
}

// Seals body as the server would: the client's receive key is the second half.
void sealInto(kw::Bytes& stream, const std::uint8_t* body, std::size_t n, std::uint64_t counter) {
    kw::Bytes length;
    kw::appendLE(length, n + 16, 3);
    kr::net::SessionKeys k = keys();
    kw::Bytes box = kw::aeadSeal(kw::KeyView(k.data() + 32, 32), kw::counterNonce(counter),
                                 kw::ByteView(body, n), length);
    stream.insert(stream.end(), length.begin(), length.end());
    stream.insert(stream.end(), box.begin(), box.end());
}

void readMessages(kw::ByteView messages) {
    kw::Reader r(messages);
    std::uint32_t id;
    kr::net::wire::ServerRecord record;
    while (!r.atEnd() && kr::net::readMessageId(r, id) &&
           kr::net::wire::readServerRecord(id, r, record)) {
    }
}

// Feeds the stream in pieces, opening after each as a link does once a tick.
void openAll(kr::net::FrameCipher& cipher, const kw::Bytes& stream, std::size_t piece) {
    std::uint64_t tick = 0, last = 0;
    kw::ByteView messages;
    using kr::net::Status;
    Status r = Status::notYet;
    for (std::size_t at = 0; at < stream.size() && r != Status::failed; at += piece) {
        cipher.append(kw::ByteView(stream).subspan(at, std::min(piece, stream.size() - at)));
        while ((r = cipher.open(tick, messages)) == Status::done) {
            if (tick < last) std::abort(); // the running sum never goes down
            last = tick;
            readMessages(messages);
        }
    }
    if (r == Status::failed && cipher.open(tick, messages) != Status::failed)
        std::abort(); // broken stays broken
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kr::net::FrameCipher cipher(keys());
    kw::Bytes stream;
    if (data[0] & 1) {
        // Bodies, each behind a one-byte size, sealed under consecutive counters.
        std::uint64_t counter = 0;
        for (std::size_t at = 1; at < size;) {
            std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
            sealInto(stream, data + at + 1, n, counter++);
            at += 1 + n;
        }
    } else {
        stream.assign(data + 1, data + size);
        kw::Bytes plain = stream, out;
        kr::net::Status r = kr::net::takeFrame(plain, out, kr::net::replyLimit);
        if (r == kr::net::Status::done && out.size() + plain.size() + 3 != size - 1) std::abort();
    }
    openAll(cipher, stream, std::size_t(data[0] >> 1) * 8 + 1);
    return 0;
}
