// Calls of the client functions as scripts make them: texts filled from
// templates, the language and clock, data lookups, robot clicks, keys, drags
// and typing, site requests and pictures, update controls, the client's
// captures, copies and fits, turns, the gamepad, portal logins, the map and
// the minimap. The first byte of each input is the robot clock's seconds.
#include "fuzz/gameapi/client_words.hpp"
#include "fuzz/gameapi/value_writer.hpp"
#include "fuzz/seeds/seeds.hpp"

namespace {

using namespace fuzzclient;
using namespace fuzzvalues;

// Writes client calls as the bytes the client target decodes: the clock's seconds, then each call
// with its arguments. makeSeeds describes the calls, `calls` puts the seconds first and gives
// writeCalls two helpers, functionIndex for the names and this function for the values. Tables
// recurse here and must mirror Client::make byte for byte, which is why a shape it could not
// rebuild is refused rather than written.
void value(Writer& w, const Shape& s, unsigned depth) {
    if (s.kind != Value::Table) return w.plain(s);
    // Four entries would be read back as 4 % 4 = 0, and a table at kDeepest gets no entries. Items
    // without a key have no form in the target's tables.
    if (!s.items.empty() || s.keys.size() > kMostEntries || depth >= kDeepest)
        refuse("a table the client target cannot read");
    w.byte(FirstTable);
    w.byte(s.keys.size());
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        // The value goes first and the key after it, the reverse of the args seeds. { label = 1 }
        // becomes FirstTable, 1, the bytes of the number and then 27, the place of "label" in
        // kWords.
        value(w, s.values[i], depth + 1);
        if (s.values[i].kind == Value::Table) {
            // The target puts a nested table under kTableKey without reading a key, so another
            // name would be lost without notice. No byte is written for it, as the target would
            // take that byte for the next value.
            if (s.keys[i] != kTableKey) refuse("a table held under a key other than x");
        } else {
            w.byte(indexOf(kWords, s.keys[i]));
        }
    }
}

// Entries of kFunctions are pairs, so the search compares their first halves. The index fits a
// byte, as the list has fewer than 256 entries.
std::uint8_t functionIndex(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFunctions); ++i)
        if (name == kFunctions[i].first) return static_cast<std::uint8_t>(i);
    // `refuse` must not return, since there is no index to give back. A misspelt name thus stops
    // the seed maker instead of calling some other function.
    refuse("no client function " + std::string(name));
}

kw::Bytes calls(std::uint8_t seconds, std::initializer_list<Call> list) {
    Writer w(kVocabulary);
    // The target takes this byte before its loop; without it the first function's index would be
    // read as the clock.
    w.byte(seconds);
    writeCalls(w, list, kMostArgs, functionIndex, value);
    return w.bytes;
}

} // namespace

// Each input has its own seconds, which also set the scales and the data callback's result: 2 in
// "site" means a scale of 2 and a result of 1.
void makeSeeds(kwfuzz::Seeds& seeds) {
    // setLang stands before `time`, so the calls after it run with the language it left.
    seeds.put("texts", calls(3, {
                                    {"tr", {text("%d %s"), number(4), text("ana")}},
                                    {"tr", {text("%.2f%%"), number(0.5)}},
                                    {"lang", {}},
                                    {"setLang", {text("en")}},
                                    {"time", {}},
                                    {"data.tables", {}},
                                    {"data.count", {text("item")}},
                                    {"data.keys", {text("npc")}},
                                    {"data.hash", {}},
                                    {"data.matches", {}},
                                }));
    // robot.drag uses all four arguments allowed; a count of five would be read as 5 % 5 = 0. The
    // text of robot.type is five bytes but four characters, as its accented letter takes two bytes
    // in UTF-8.
    seeds.put("robot",
              calls(1, {
                           {"robot.click", {number(1), number(2), text("ctrl+")}},
                           {"robot.rightClick", {number(10), number(-3), text("shift+alt+f12")}},
                           {"robot.drag", {number(0), number(0), number(30), number(-3)}},
                           {"robot.move", {number(5), number(6)}},
                           {"robot.press", {number(5), number(6)}},
                           {"robot.release", {number(7), number(8)}},
                           {"robot.wheel", {number(1), number(2), number(-2)}},
                           {"robot.key", {text("ctrl+s")}},
                           {"robot.hold", {text("enter"), boolean(true)}},
                           {"robot.type", {text("ol\xc3\xa1!")}},
                           {"robot.arrows", {number(1), number(-1), text("ctrl")}},
                           {"robot.rect", {text("label"), text("x")}},
                           {"robot.text", {text("label"), text("x")}},
                           {"robot.pad", {text("a,start"), number(0), number(3)}},
                       }));
    // The tables hold plain values, so their keys "x" and "label" are written out as 22 and 27.
    // The picture uses four arguments, and its 40 by 30 lies within the sizes the picture callback
    // accepts.
    seeds.put(
        "site",
        calls(2, {
                     {"site.get", {text("/api/x"), table({{"x", text("a b")}})}},
                     {"site.post", {text("/api/x"), table({{"label", number(1)}})}},
                     {"site.account", {text("security")}},
                     {"site.link", {text("https://youtube.com/watch?v=1")}},
                     {"site.picture",
                      {text("https://i.imgur.com/a.png?x=1"), number(40), number(30), number(2)}},
                     {"site.open", {text("/a-b_c/d")}},
                     {"site.url", {}},
                     {"update.state", {}},
                     {"update.pause", {boolean(true)}},
                     {"update.again", {}},
                 }));
    // The values stay inside what the target's callbacks allow: a turn of 2 lies in 0 to 3, and
    // both rumble strengths of 0.5 lie in 0 to 1.
    seeds.put("client", calls(4, {
                                     {"client.capture", {text("shots")}},
                                     {"client.copy", {text("kept")}},
                                     {"client.fit", {number(640), number(360)}},
                                     {"client.hideInterface", {boolean(true)}},
                                     {"client.interfaceHidden", {}},
                                     {"client.stats", {}},
                                     {"input.walking", {}},
                                     {"game.turn", {number(2)}},
                                     {"pad.walk", {number(1), number(0.5)}},
                                     {"pad.move", {number(0.5), number(0)}},
                                     {"pad.button", {number(0), boolean(true)}},
                                     {"pad.wheel", {number(-2)}},
                                     {"pad.key", {text("escape")}},
                                     {"pad.rumble", {number(0.5), number(0.5)}},
                                 }));
    // The order follows the account: login stores it, kept reads it and forget clears it. With
    // kept ahead of login, a first run would find no account.
    seeds.put("portal", calls(5, {
                                     {"portal.state", {}},
                                     {"portal.login", {text("Ana"), text("pw"), boolean(true)}},
                                     {"portal.kept", {}},
                                     {"portal.again", {}},
                                     {"portal.create", {text("Ana"), text("pw"), text("a@b.c")}},
                                     {"portal.enter", {text("Ana")}},
                                     {"portal.forget", {}},
                                     {"portal.leave", {}},
                                 }));
    // The mark is made before marks and unmark are called, so they have something to work on. Its
    // table has two of the three entries allowed, both plain, and map.walkable gets a table with
    // "z" alone.
    seeds.put("map", calls(6, {
                                  {"map.state", {}},
                                  {"map.setScale", {number(2)}},
                                  {"map.cycleUpperFloors", {}},
                                  {"map.screenOf", {place(10, 20, 7)}},
                                  {"map.tileAt", {number(13), number(7)}},
                                  {"map.walkable", {table({{"z", number(7)}})}},
                                  {"map.follow", {number(7)}},
                                  {"map.doors", {}},
                                  {"minimap.color", {place(10, 20, 7)}},
                                  {"minimap.mark",
                                   {place(10, 20, 7),
                                    table({{"color", text("#ff0000")}, {"label", text("Ana")}})}},
                                  {"minimap.marks", {}},
                                  {"minimap.unmark", {number(1)}},
                                  {"minimap.stats", {}},
                                  {"map.mouse", {}},
                              }));
}
