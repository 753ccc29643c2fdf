// Message decoder on arbitrary records of a fixture definition that uses
// every kind. The first byte picks the message. A decoded value that encodes
// again must decode to itself.
#include "fuzz/base/data/decode_fixture.hpp"
#include "tests/base/data/plain_equal.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const kw::data::Systems& s = kwfuzz::decodeFixture();
    const auto& m = s.messages()[data[0] % s.messages().size()];
    kw::Reader in(data + 1, size - 1);
    kw::Plain value;
    if (!s.decode(m.number, 1, in, value)) return 0;
    kw::Bytes wire;
    std::string error;
    if (!s.encode(m.name, 0, value, wire, error)) return 0; // u64 values may round up to 2^64
    kw::Reader again(wire);
    if (again.readLeb128() != m.number) std::abort();
    kw::Plain back;
    if (!s.decode(m.number, 1, again, back) || !again.atEnd() || !kw::test::samePlain(value, back))
        std::abort();
    return 0;
}
