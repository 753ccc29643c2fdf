// Definitions reader on arbitrary bytes. An accepted definition, written
// again by the builder's writer, must parse to the same types and messages;
// each of its messages then decodes the input bytes as a record.
#include "base/data/systems.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <cstdlib>

namespace {

// Checks that definitions survive a round trip: the input is parsed, written out and parsed again,
// and sameFields compares both results type by type and message by message. Any difference aborts,
// which the fuzzer reports as a crash.
bool sameFields(const kw::data::Systems::Type& a, const kw::data::Systems::Type& b) {
    // Field counts are compared here so the loop below can index both lists; base is compared only
    // for kinds other than Record.
    if (a.kind != b.kind || a.name != b.name || a.headerBytes != b.headerBytes ||
        a.names != b.names || a.fields.size() != b.fields.size() ||
        (a.kind != kw::data::Systems::Record && a.base != b.base))
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        const auto &f = a.fields[i], &g = b.fields[i];
        if (f.name != g.name || f.kind != g.kind || f.type != g.type || f.list != g.list ||
            f.optional != g.optional || f.condField != g.condField || f.condBit != g.condBit ||
            f.hasHeaderBit != g.hasHeaderBit || f.headerBit != g.headerBit)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kw::data::Systems s;
    std::string error;
    if (!s.parse(kw::ByteView(data, size), error)) {
        // A refused input must give an error text and leave no identity or messages behind.
        if (error.empty() || s.identity() != 0 || !s.messages().empty()) std::abort();
        return 0;
    }
    kw::data::Systems again;
    if (!again.parse(kw::databuild::writeSystems(s.types(), s.messages()), error)) std::abort();
    // Equal sizes must be settled first, since the loops index both sides with one counter.
    if (again.types().size() != s.types().size() || again.messages().size() != s.messages().size())
        std::abort();
    for (std::size_t i = 0; i < s.types().size(); ++i)
        if (!sameFields(s.types()[i], again.types()[i])) std::abort();
    for (std::size_t i = 0; i < s.messages().size(); ++i) {
        const auto& m = s.messages()[i];
        if (!sameFields(m.record, again.messages()[i].record) ||
            m.number != again.messages()[i].number)
            std::abort();
        // A new reader for each message starts again at the first input byte; decode may succeed
        // or fail.
        kw::Reader in(data, size);
        kw::Plain out;
        s.decode(m.number, m.side == 0 ? 0 : 1, in, out);
    }
    return 0;
}
