// Records of the decode fixture's three messages, encoded by the definition
// itself: integers at both ends of their kinds, optional fields present and
// left out, conditional fields on and off, empty and nested lists. Each seed
// is the message's index byte and its record without the message number.
#include "fuzz/base/data/decode_fixture.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

using kw::Plain;

// Turns hand-built values into records the decode target can read. The small helpers build tables,
// lists and numbers, and makeSeeds encodes each value through the shared fixture, drops the
// message number from the result and puts the message's index in its place. Field names and enum
// names here must match the fixture's source, because encoding goes by that definition.
Plain table(std::initializer_list<std::pair<const char*, Plain>> fields) {
    Plain t = Plain::makeTable();
    for (const auto& [name, value] : fields) t.set(name, value);
    return t;
}

Plain list(std::initializer_list<Plain> items) {
    Plain t = Plain::makeTable();
    for (const Plain& item : items) t.items.push_back(item);
    return t;
}

Plain n(double value) { return Plain::fromNumber(value); }

// Both arguments act as flags, not as bounds: ints(0, 0) gives a = 0 and e = 127, while ints(1, 1)
// gives a = 255 and e = -128.
Plain ints(double low, double high) {
    // Numbers start as doubles, so d and h stop at 2^53 - 1 in size, the end of the range where a
    // double holds every integer exactly.
    return table({{"a", n(high ? 255 : 0)},
                  {"b", n(high ? 65535 : 0)},
                  {"c", n(high ? 4294967295.0 : 0)},
                  {"d", n(high ? 9007199254740991.0 : 0)},
                  {"e", n(low ? -128 : 127)},
                  {"f", n(low ? -32768 : 32767)},
                  {"g", n(low ? -2147483648.0 : 2147483647.0)},
                  {"h", n(low ? -9007199254740991.0 : 1)},
                  {"i", n(high ? 300000 : 127)},
                  {"j", n(low ? -70000 : 64)}});
}

Plain point(double x, double y, bool withZ) {
    Plain p = table({{"x", n(x)}, {"y", n(y)}});
    if (withZ) p.set("z", n(-1.5));
    return p;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    // With flags at 0, bits 0 and 7 are clear, so extra and more must be absent; the optional
    // maybe, tiny and blob are left out too.
    const Plain bare = table({{"flags", n(0)},
                              {"on", Plain::fromBool(false)},
                              {"bits", list({})},
                              {"money", n(0)},
                              {"colour", Plain("red")}});
    // 0x81 sets bits 0 and 7, the conditions of extra and more. The blob gives its length, 3,
    // because its first byte is zero and would end a plain C string at once.
    const Plain full = table(
        {{"flags", n(0x81)},
         {"on", Plain::fromBool(true)},
         {"maybe", Plain::fromBool(false)},
         {"bits", list({Plain::fromBool(true), Plain::fromBool(false), Plain::fromBool(true)})},
         {"money", n(1234567)},
         {"colour", Plain("blue")},
         {"tiny", Plain("c")},
         {"extra", n(513)},
         {"more", list({Plain("one"), Plain(""), Plain("três")})},
         {"blob", Plain(std::string_view("\0\x01\xff", 3))}});
    const Plain box = table({{"p", list({point(1, -1, false), point(-32768, 1e6, true)})},
                             {"e", Plain::makeTable()},
                             {"tag", Plain("lid")}});
    const Plain emptyBox = table({{"p", list({})}, {"e", Plain::makeTable()}});
    const Plain nested = table({{"boxes", list({box, emptyBox, box})},
                                {"at", point(0, 0, true)},
                                {"colours", list({Plain("green"), Plain("red")})}});
    const Plain bareNested = table({{"boxes", list({})}, {"at", point(5, -5, false)}});
    const std::pair<const char*, Plain> records[] = {{"Ints", ints(0, 0)}, {"Ints", ints(1, 1)},
                                                     {"Mixed", bare},      {"Mixed", full},
                                                     {"Nested", nested},   {"Nested", bareNested}};

    const kw::data::Systems& s = kwfuzz::decodeFixture();
    int made = 0;
    for (const auto& [name, value] : records) {
        const auto& messages = s.messages();
        // An unknown name leaves index equal to the size, which is tested before encode runs.
        std::size_t index = 0;
        while (index < messages.size() && messages[index].name != name) ++index;
        kw::Bytes wire;
        std::string error;
        if (index == messages.size() || !s.encode(name, 0, value, wire, error))
            seeds.fail(std::string(name) + ": " + error);
        kw::Reader in(wire);
        // Encoding puts the message number first; reading it moves the cursor to the fields, where
        // the seed's copy starts.
        in.readLeb128();
        kw::Bytes seed = {static_cast<std::uint8_t>(index)};
        seed.insert(seed.end(), in.cursor(), in.end());
        // The counter runs across all records, giving Ints-1, Ints-2, Mixed-3 and so on, so no
        // name repeats.
        seeds.put(std::string(name) + "-" + std::to_string(++made), seed);
    }
}
