// Encode and decode rates of game-system messages: a typical message of
// about 100 bytes and a large one of about 64 KiB, in messages per second
// and MB/s.
#include "base/data/systems.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

// Compiles a small message schema from text, then times turning values into wire bytes and back
// for one small and one large message. A single shared Fixture holds the parsed schema, both
// values and their encoded forms; the encode rows start from the values and the decode rows from
// the wire bytes. The four registered functions only choose a message, while encode and decode run
// the loops and report turns the message size into rates.
const char source[] = R"(
enum Slot u8 { head body legs feet hand }
record Position {
    x u16
    y u16
    floor u8
}
record Item {
    id u16
    count u8
    slot Slot
    charges u16 optional
}
message 0x8100 Status server {
    creature u32
    at Position
    health u16
    mana u16
    speed u16
    name str
    title str optional
    items Item list
    walking bool
    fighting bool
    light varint
}
message 0x8101 Market server {
    offers Item list
    note str
}
)";

// Only the second item carries charges, so the optional field is met both present and absent. The
// negative light exercises the signed side of varint.
const char statusValue[] = R"({
    creature = 0x1000abcd, at = { x = 32000, y = 31000, floor = 7 }, health = 1450, mana = 380,
    speed = 220, name = "Mountain Guard", title = "keeper of the northern pass",
    items = { { id = 3031, count = 100, slot = "hand" }, { id = 2400, count = 1, slot = "body", charges = 12 },
              { id = 2160, count = 5, slot = "legs" }, { id = 2152, count = 42, slot = "feet" },
              { id = 7, count = 2, slot = "head" } },
    walking = true, fighting = false, light = -3 })";

struct Fixture {
    kw::data::Systems systems;
    kw::Plain status, market;
    kw::Bytes statusWire, marketWire;

    // The steps depend on each other: the schema must be built and parsed before either value can
    // be encoded. A failure aborts the program, as no row could be measured without these
    // messages.
    Fixture() {
        kw::Bytes bytes;
        std::string error;
        if (!kw::databuild::buildSystems("bench", source, bytes, error) ||
            !systems.parse(bytes, error) ||
            !kw::databuild::readValueText("status", statusValue, status, error))
            std::abort();
        market = kw::Plain::makeTable();
        kw::Plain& offers = market.set("offers", kw::Plain::makeTable());
        // The numbers stay within the schema's types: ids run from 2000 to 13499 and fit u16,
        // counts from 0 to 99 and fit u8. Every third item, 3,834 of the 11,500, has the optional
        // charges.
        for (int i = 0; i < 11500; ++i) {
            kw::Plain item = kw::Plain::makeTable();
            item.set("id", kw::Plain::fromNumber(2000 + i));
            item.set("count", kw::Plain::fromNumber(i % 100));
            item.set("slot", kw::Plain(std::string("hand")));
            if (i % 3 == 0) item.set("charges", kw::Plain::fromNumber(i));
            offers.items.push_back(std::move(item));
        }
        market.set("note", kw::Plain(std::string("the market of the capital")));
        if (!systems.encode("Status", 1, status, statusWire, error) ||
            !systems.encode("Market", 1, market, marketWire, error))
            std::abort();
    }
};

// The static is built on the first call and shared afterwards. The callers reach it before their
// timed loops, so building it isn't measured.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

// The bytes argument is the size of one encoded message, so a million iterations of a 100-byte
// message count as 100 MB.
void report(benchmark::State& state, std::size_t bytes) {
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(std::to_string(bytes) + " bytes");
}

void encode(benchmark::State& state, const char* name, const kw::Plain& value, std::size_t size) {
    const Fixture& f = fixture();
    kw::Bytes out;
    std::string error;
    for (auto _ : state) {
        // Empties the output so that each iteration writes one message from the start of the
        // buffer.
        out.clear();
        bool ok = f.systems.encode(name, 1, value, out, error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, size);
}

void decode(benchmark::State& state, const kw::Bytes& wire) {
    const Fixture& f = fixture();
    // The wire begins with the message number in LEB128, and decode takes that number separately,
    // so it is read once here and skipped in the loop. For 0x8100 it is the three bytes 80 82 02,
    // giving a skip of 3.
    kw::Reader head(wire);
    auto number = static_cast<std::uint32_t>(head.readLeb128());
    std::size_t skip = static_cast<std::size_t>(head.cursor() - wire.data());
    kw::Plain out;
    for (auto _ : state) {
        // Reading moves the cursor, so each iteration needs a new reader placed just after the
        // number.
        kw::Reader in(wire.data() + skip, wire.size() - skip);
        bool ok = f.systems.decode(number, 1, in, out);
        benchmark::DoNotOptimize(ok);
    }
    report(state, wire.size());
}

void BM_EncodeSmall(benchmark::State& s) {
    encode(s, "Status", fixture().status, fixture().statusWire.size());
}
void BM_DecodeSmall(benchmark::State& s) { decode(s, fixture().statusWire); }
void BM_EncodeLarge(benchmark::State& s) {
    encode(s, "Market", fixture().market, fixture().marketWire.size());
}
void BM_DecodeLarge(benchmark::State& s) { decode(s, fixture().marketWire); }

BENCHMARK(BM_EncodeSmall);
BENCHMARK(BM_DecodeSmall);
BENCHMARK(BM_EncodeLarge);
BENCHMARK(BM_DecodeLarge);

} // namespace

BENCHMARK_MAIN();
