// Calls of the scene, sky, tag and effect functions as scripts make them:
// looks and layers of effects, thrown missiles, ground pictures, covers and
// their pieces, heat, bodies, shakes, texts and effects on tiles and
// creatures, the sky's kinds, rain, tone and flashes, and tags.
#include "fuzz/gameapi/fx_words.hpp"
#include "fuzz/gameapi/value_writer.hpp"
#include "fuzz/seeds/seeds.hpp"

namespace {

using namespace fuzzfx;
using namespace fuzzvalues;

// Recurses through a shape in the order the target's make() reads it back: kind, entry count, then
// for each entry its leading byte and its value. Plain values end the recursion; writeCalls starts
// each argument at depth 0, as the target does.
void value(Writer& w, const Shape& s, unsigned depth) {
    if (s.kind != Value::Table) return w.plain(s);
    // The target takes the count modulo kMostEntries + 1, so 8 entries would read back as 0 and
    // their bytes would be taken for the next values. At depth kDeepest it reads a count but no
    // entries, so even an empty table is refused there.
    if (s.keys.size() + s.items.size() > kMostEntries || depth >= kDeepest)
        refuse("a table the effects target cannot read");
    // Kinds 7 and 8 both fall through plainValue and build the same table, so writing 7 is enough.
    w.byte(FirstTable);
    w.byte(s.keys.size() + s.items.size());
    // Items go first and in order, because the reader numbers them from 1 as they arrive; named
    // keys do not move that number.
    for (const Shape& item : s.items) {
        w.byte(1);
        value(w, item, depth + 1);
    }
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        // Doubling leaves bit 0 clear, which marks a named key: "frames" stands at 1 in kFields
        // and gives 2, which the reader shifts back to 1. A key missing from kFields stops the
        // maker.
        w.byte(2 * std::size_t(indexOf(kFields, s.keys[i])));
        value(w, s.values[i], depth + 1);
    }
}

// One input holding the calls back to back, with no count in front, since the target reads until
// the bytes run out. For example, fx.coverHold with number(0) becomes 7, 1, 3, 0: function,
// argument count, SmallNumber, value.
kw::Bytes calls(std::initializer_list<Call> list) {
    Writer w(kWords);
    writeCalls(w, list, kMostArgs, kFunctions, value);
    return w.bytes;
}

Shape list(std::initializer_list<Shape> items) { return table({}, items); }

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    // The calls of one input run in order on the same world, its clock moving 0.05 on before each.
    // The 7 given to fx.attach is the target's ownId, and "ondas" is the name it puts in
    // effectNames.
    seeds.put(
        "effects",
        calls({
            {"fx.look",
             {number(3), table({{"speed", number(100)},
                                {"part", text("bottom")},
                                {"light", number(20)},
                                {"lightColor", number(200)}})}},
            {"fx.layer", {text("under"), list({number(1), number(2)})}},
            {"fx.layer", {text("over"), list({number(3)})}},
            {"fx.thrown", {list({number(9), number(9), number(10)})}},
            {"fx.ground",
             {list({table({{"pos", place(100, 101, 7)},
                           {"image", text("water")},
                           {"frames", number(2)},
                           {"ms", number(100)}})})}},
            {"fx.beside", {table({{"image", text("snow")}, {"x", number(4)}, {"y", number(0)}})}},
            {"fx.at", {table({{"pos", place(100, 101, 7)}}), number(3)}},
            {"fx.at", {place(100, 102, 6), text("ondas")}},
            {"fx.text", {place(100, 101, 7), number(1500), text("damage")}},
            {"fx.text", {place(103, 101, 7), text("hi"), text("#ff000080")}},
            {"fx.attach", {number(7), number(3), table({{"ms", number(100)}})}},
            {"fx.detach", {number(1)}},
            {"fx.screen", {text("flash"), table({{"ms", number(100)}})}},
        }));
    // 0.5 is written as a pick from kNumbers, while "9" is not among kTexts and goes out as raw
    // text, which may hold at most 9 bytes here.
    seeds.put(
        "covers",
        calls({
            {"fx.cover",
             {number(3), table({{"radius", number(0.5)},
                                {"arrives", list({number(0)})},
                                {"tick", number(100)},
                                {"cover", list({text("9")})}})}},
            {"fx.cover",
             {number(3), table({{"arrives", list({number(0)})},
                                {"body", list({list({number(1), number(0), number(0)})})}})}},
            {"fx.coverPieces",
             {text("ondas"),
              table({{"image", text("ondas")},
                     {"pieces", list({list({number(0), number(0), number(9), number(9), number(-4),
                                            number(-4)})})}})}},
            {"fx.coverHold", {number(0)}},
            {"fx.heat",
             {number(3), table({{"tick", number(5)},
                                {"reach", number(90)},
                                {"wait", number(-1)},
                                {"open", number(0)},
                                {"fade", number(100)}})}},
            {"fx.body",
             {number(7), table({{"ms", number(100)}, {"x", number(16)}, {"height", number(12)}})}},
            {"fx.body",
             {number(7),
              table({{"up", number(100)}, {"stay", number(100)}, {"down", number(100)}})}},
            {"fx.shake", {number(24), number(100)}},
        }));
    // Number 42 is tagged with a table first and passed with nil later, so the nil call meets an
    // earlier tag; keep that order.
    seeds.put(
        "sky",
        calls({
            {"sky.kinds",
             {table({{"ground",
                      list({list({number(3), text("water")}), list({number(100), text("sand")})})},
                     {"ids", list({list({number(105), text("water")})})}})}},
            {"sky.set", {table({{"rain", number(1)}, {"anywhere", text("snow")}}), boolean(true)}},
            {"sky.wet", {number(0.5)}},
            {"sky.tone",
             {table({{"multiply", list({number(1), number(0.5), number(1)})},
                     {"mist", list({number(0.5), number(0.5), number(0.5)})}})}},
            {"sky.flash", {number(0.5)}},
            {"sky.mark", {table({{"x", number(3)}, {"y", text("top")}})}},
            {"sky.shares", {}},
            {"world.tag", {number(42), table({{"text", text("VIP")}, {"color", text("#ff0000")}})}},
            {"world.tag", {number(43), table({{"image", text("flash")}, {"after", text("top")}})}},
            {"world.tag", {number(42), nil()}},
            {"world.clearTexts", {}},
        }));
}
