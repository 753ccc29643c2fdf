// Server message runs on arbitrary bytes: ids and records are read one after
// another as a link reads a frame. Readers never pass the end, and a record
// that reads cleanly reads the same way again from its own bytes.
#include "net/records.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::Reader r(data, size);
    while (!r.atEnd()) {
        std::uint32_t id = 0;
        if (!kr::net::readMessageId(r, id)) break;
        const std::uint8_t* start = r.cursor();
        kr::net::wire::ServerRecord record;
        bool ok = kr::net::wire::readServerRecord(id, r, record);
        if (r.cursor() < start || r.cursor() > data + size) std::abort();
        if (!ok) break;
        kw::Reader again(start, r.cursor());
        kr::net::wire::ServerRecord second;
        if (!kr::net::wire::readServerRecord(id, again, second) || !again.atEnd()) std::abort();
    }
    return 0;
}
