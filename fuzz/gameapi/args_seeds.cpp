// Calls of the world functions as scripts make them: moves and uses of
// slots, windows and tiles, walks to places, talk with a voice, looks,
// targets, follows, lookups of tiles, entities and slots, and sends; a few
// of each in one input, and one input of refusals (NaN, huge numbers).
#include "fuzz/gameapi/args_words.hpp"
#include "fuzz/gameapi/value_writer.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <cmath>

namespace {

using namespace fuzzargs;
using namespace fuzzvalues;

// Turns calls written as shapes into the bytes that the args target decodes back into the same
// calls. makeSeeds describes the calls, `calls` hands them to writeCalls together with this
// function for the arguments, and this function recurses through tables. Byte order, kinds and
// limits must match World::make, or every later byte of the input is read as something else.
void value(Writer& w, const Shape& s, unsigned depth) {
    if (s.kind != Value::Table) return w.plain(s);
    // The target takes the field count modulo kMostFields + 1, so six fields would be read as 6 %
    // 6 = 0 and their bytes taken for later values. At kDeepest it reads a count but adds no
    // fields, and it has no form for positional items.
    if (!s.items.empty() || s.keys.size() > kMostFields || depth >= kDeepest)
        refuse("a table the world target cannot read");
    w.byte(kTable);
    w.byte(s.keys.size());
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        // The key goes before its value, as World::make reads them. { slot = 1 } becomes kTable,
        // 1, 5 (the place of "slot" in kFields) and then the bytes of the number.
        w.byte(indexOf(kFields, s.keys[i]));
        value(w, s.values[i], depth + 1);
    }
}

kw::Bytes calls(std::initializer_list<Call> list) {
    Writer w(kWords);
    // The lists given here are the ones the target picks from, so a function's index is its byte
    // there. "self" without arguments is 9 and then a count of 0.
    writeCalls(w, list, kMostArgs, kFunctions, value);
    return w.bytes;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    // Shapes are only descriptions, so one can stand in several calls; slot2 serves "items" and
    // "refusals" alike.
    const Shape slot1 = table({{"slot", number(1)}}), slot2 = table({{"slot", number(2)}});
    // The calls of one input run in order on one world, until its bytes run out. The moves name
    // their source by slot, by type and place, and by coordinates.
    seeds.put(
        "items",
        calls({
            {"game.move", {slot1, slot2, number(3)}},
            {"game.move",
             {table({{"type", number(100)},
                     {"place", table({{"window", number(2)}, {"index", number(5)}})}}),
              table({{"slot", number(3)}}), number(7)}},
            {"game.move",
             {table(
                  {{"x", number(101)}, {"y", number(99)}, {"z", number(7)}, {"stack", number(1)}}),
              slot2}},
            {"game.open", {table({{"type", number(100)}, {"slot", number(1)}}), number(3)}},
            {"game.up", {number(3)}},
            {"game.seek", {number(3), number(10)}},
            {"game.use", {table({{"type", number(100)}, {"slot", number(3)}}), number(40)}},
            {"game.useWith", {slot2, place(100, 101, 7)}},
            {"game.close", {number(3)}},
            {"world.window", {number(3)}},
            {"world.slot", {number(2)}},
            {"world.traits", {number(100)}},
        }));
    // The second walk holds its place under "pos", so its inner table is written at depth 1.
    seeds.put(
        "walks",
        calls({
            {"self", {}},
            {"world.tile", {number(100), number(101), number(7)}},
            {"world.near", {place(100, 100, 7), number(2)}},
            {"game.walkTo", {place(103, 100, 7)}},
            {"game.walkTo", {table({{"pos", place(98, 97, 7)}})}},
            {"game.walking", {}},
            {"game.stop", {}},
            {"world.effects", {place(100, 100, 7)}},
            {"game.look",
             {table({{"x", number(1)}, {"y", number(2)}, {"z", number(7)}, {"stack", number(1)}})}},
        }));
    // game.say comes with a table, a text and a number as its second argument, so each form has a
    // seed.
    seeds.put("talk", calls({
                          {"game.say", {text("hi"), table({{"voice", text("whisper")}})}},
                          {"game.say", {text("hello"), text("Bea")}},
                          {"game.say", {text("x"), number(3)}},
                          {"world.entity", {number(7)}},
                          {"game.target", {table({{"id", number(7)}})}},
                          {"game.follow", {number(7)}},
                          {"world.joinNumbers", {boolean(true)}},
                          {"world.showSpeech", {boolean(false)}},
                          {"world.channels", {}},
                          {"net.clock", {}},
                          {"net.send", {text("Tell"), table({{"text", text("hey")}})}},
                          {"net.sendBridge", {number(7), text("x")}},
                      }));
    // NaN is unequal even to itself, so no search by equality could find it in kNumbers.
    const double nan = std::nan("");
    // The target expects a refusal to carry "kr." and the function's name, such as kr.game.seek
    // for the seek to 1e300.
    seeds.put("refusals", calls({
                              {"game.move", {table({{"slot", number(nan)}}), slot2}},
                              {"game.walkTo", {table({{"x", number(nan)}, {"y", number(1)}})}},
                              {"game.seek", {number(0), number(1e300)}},
                              {"world.slot", {number(-1)}},
                              {"game.close", {number(1e20)}},
                              {"game.say", {text("hi"), number(65537.5)}},
                              {"net.sendBridge", {number(255.5), text("y")}},
                          }));
}
