// What the client functions' target picks from: the functions with the
// text their refusals carry, the chosen words (also the keys of its tables)
// and numbers; shared with its seed maker. A value's first byte modulo
// kKinds gives its kind: the plain ones, else a table whose entries are each
// a value and then, unless the value is a table (kept under "x"), the byte
// that picks its key.
#pragma once

#include "fuzz/gameapi/fuzz_values.hpp"

#include <utility>

namespace fuzzclient {

// Each with the text its refusals carry.
constexpr std::pair<const char*, const char*> kFunctions[] = {
    {"tr", "kr.tr"},
    {"lang", "kr.lang"},
    {"time", "kr.time"},
    {"setLang", "kr.setLang"},
    {"data.count", "kr.data.count"},
    {"data.keys", "kr.data.keys"},
    {"data.tables", "kr.data.tables"},
    {"data.hash", "kr.data.hash"},
    {"data.matches", "kr.data.matches"},
    {"robot.click", "kr.robot.click"},
    {"robot.rect", "kr.robot.rect"},
    {"robot.text", "kr.robot.text"},
    {"robot.move", "kr.robot.move"},
    {"robot.press", "kr.robot.press"},
    {"robot.release", "kr.robot.release"},
    {"robot.drag", "kr.robot.drag"},
    {"robot.rightClick", "kr.robot.rightClick"},
    {"robot.arrows", "kr.robot.arrows"},
    {"robot.middleClick", "kr.robot.middleClick"},
    {"robot.bothClick", "kr.robot.bothClick"},
    {"robot.wheel", "kr.robot.wheel"},
    {"robot.key", "kr.robot.key"},
    {"robot.hold", "kr.robot.key"},
    {"robot.type", "kr.robot.type"},
    {"site.post", "kr.site.post"},
    {"site.get", "kr.site.get"},
    {"site.account", "kr.site.account"},
    {"site.link", "kr.site.link"},
    {"site.picture", "kr.site.picture"},
    {"site.url", "kr.site.url"},
    {"site.open", "kr.site.open"},
    {"update.state", "kr.update.state"},
    {"update.pause", "kr.update.pause"},
    {"update.again", "kr.update.again"},
    {"update.restart", "kr.update.restart"},
    {"client.capture", "kr.client.capture"},
    {"input.walking", "kr.input.walking"},
    {"map.mouse", "kr.map.mouse"},
    {"client.stats", "kr.client.stats"},
    {"client.copy", "kr.client.copy"},
    {"client.hideInterface", "kr.client.hideInterface"},
    {"client.interfaceHidden", "kr.client.interfaceHidden"},
    {"game.turn", "kr.game.turn"},
    {"client.quit", "kr.client.quit"},
    {"client.fit", "kr.client.fit"},
    {"robot.pad", "kr.robot.pad"},
    {"pad.walk", "kr.pad.walk"},
    {"pad.move", "kr.pad.move"},
    {"pad.over", "kr.pad.over"},
    {"pad.button", "kr.pad.button"},
    {"pad.wheel", "kr.pad.wheel"},
    {"pad.key", "kr.pad.key"},
    {"pad.rumble", "kr.pad.rumble"},
    {"portal.create", "kr.portal.create"},
    {"portal.password", "kr.portal.password"},
    {"portal.email", "kr.portal.email"},
    {"portal.login", "kr.portal.login"},
    {"portal.waiting", "kr.portal.waiting"},
    {"portal.kept", "kr.portal.kept"},
    {"portal.again", "kr.portal.again"},
    {"portal.forget", "kr.portal.forget"},
    {"portal.leave", "kr.portal.leave"},
    {"portal.enter", "kr.portal.enter"},
    {"portal.state", "kr.portal.state"},
    {"map.state", "kr.map"},
    {"map.setScale", "kr.map"},
    {"map.cycleUpperFloors", "kr.map"},
    {"map.screenOf", "kr.map"},
    {"map.doors", "kr.map"},
    {"map.door", "kr.map"},
    {"map.doorPicture", "kr.map"},
    {"map.follow", "kr.map"},
    {"map.walkable", "kr.map"},
    {"map.tileAt", "kr.map"},
    {"minimap.color", "kr.minimap.color"},
    {"minimap.mark", "kr.minimap.mark"},
    {"minimap.unmark", "kr.minimap.unmark"},
    {"minimap.marks", "kr.minimap.marks"},
    {"minimap.stats", "kr.minimap.stats"},
};
// A place in this list is what an input's byte means, so a word added in the middle changes how
// stored inputs decode. A key byte is taken modulo the 28 words: 50 gives 22, which is "x". The
// keys the seeds use for plain values, such as "color" and "label", must stay here, since the seed
// maker looks each of them up. With more than 256 words, one byte could no longer reach them all.
constexpr const char* kWords[] = {"%d %s",
                                  "%.2f%%",
                                  "en",
                                  "pt",
                                  "ctrl+",
                                  "shift+alt+f12",
                                  "enter",
                                  "ctrl",
                                  "a",
                                  "f24",
                                  "%.9f",
                                  "kr-fuzz-client",
                                  "/api/x",
                                  "security",
                                  "https://i.imgur.com/a.png?x=1",
                                  "http://127.0.0.1:1/p.png",
                                  "https://youtube.com/watch?v=1",
                                  "/a-b_c/d",
                                  "escape",
                                  "a,start",
                                  "up,,y,zz",
                                  "Ana",
                                  "x",
                                  "y",
                                  "z",
                                  "color",
                                  "edge",
                                  "label"};

// Mostly values at the edge of a conversion: 2147483648 is one more than a signed 32-bit integer
// holds, 65535.5 lies just past the unsigned 16-bit range and isn't whole, and 1e20 is too large
// for a 64-bit integer. 640 and 360 are the size of the render target, so they fall just outside
// its last pixel, 639 by 359.
constexpr double kNumbers[] = {0.5, -1, 1e20, 65535.5, 2147483648.0, 1000, 640, 360};
// The target hands this to plainValue and the seed maker to its Writer. Both must use the same
// one, or a word or number picked by its place would come back as another.
constexpr fuzzvalues::Vocabulary kVocabulary{kNumbers, kWords, 11};

// The plain kinds lie below FirstTable and one table kind follows. Client::make builds a table
// from whatever plainValue declines, so a further kind needs a branch there as well as a larger
// count here.
constexpr unsigned kKinds = fuzzvalues::FirstTable + 1;
// Each limit can be reached, since the target takes the count modulo the limit plus one: an
// argument byte of 9 gives 9 % 5 = 4. Tables at depths 0 to 3 can have entries and those at depth
// 4 are empty, so one argument makes at most 1 + 3 + 9 + 27 + 81 = 121 tables.
constexpr unsigned kMostArgs = 4, kMostEntries = 3, kDeepest = 4;
// "x" is also among kWords, so a plain value can land on the same key, and the later of the two
// stays. The seed maker names this key in its refusal text, which has to change with it.
constexpr const char* kTableKey = "x";

} // namespace fuzzclient
