// The option table and the command-line parser. Numbers are read as C's
// conversions read them, without the user's locale: integers by hand (held
// at the 32-bit range's ends, where atoi is undefined), reals by strtod in
// the "C" locale on the NUL-terminated argument.
#include "app/arguments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <type_traits>

namespace kr::app {
namespace {

// Turns command-line words into the fields of an `Arguments` by way of one constant table, whose
// rows pair an option's name and printed value with the function that stores it. `parseArguments`
// looks each word up, hands the option's value to its setter and, once all words are read, checks
// the run's numbers together. `holdsOption` walks the words by the same table without storing
// anything, and `usageText` prints from it, so one new row serves parsing, searching and the usage
// alike. A setter refuses by returning false, with or without a line in `message`.
constexpr double kShortestStepMs = 0.001, kLongestStepMs = 1000;

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first "[+-]digits" at `at` (after white space): false without digits.
bool readInteger(std::string_view text, std::size_t& at, std::int32_t& value) {
    while (at < text.size() && isCSpace(text[at])) ++at;
    // `at` has already moved past the white space here, even if no digits follow; past the sign
    // and digits it moves only on success.
    std::size_t i = at;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A lone sign or an empty text ends here with `value` untouched, so callers keep whatever they
    // had put in it.
    if (i == digits) return false;
    // Leading zeros never overflow; past 19 digits the value is past any end.
    std::size_t first = digits;
    while (first + 1 < i && text[first] == '0') ++first;
    // Up to 18 significant digits fit in 64 bits and are converted. Longer runs keep this maximum,
    // which is far outside 32 bits and so ends at the same clamp: "3000000000" and a 30-digit
    // number both give 2147483647. The maximum can also be negated without overflow, which the
    // 64-bit minimum could not.
    std::int64_t magnitude = std::numeric_limits<std::int64_t>::max();
    if (i - first <= 18) std::from_chars(text.data() + first, text.data() + i, magnitude);
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    value =
        std::int32_t(std::clamp<std::int64_t>(signedValue, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max()));
    at = i;
    return true;
}

locale_t cLocale() {
    // Built on the first call and kept for the life of the process; the static's initialisation is
    // thread-safe.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

using Setter = bool (*)(Arguments&, const std::string& value, std::string& message);

// An option and the value it takes, as the usage and launch.md write it
// ("FILE", "N", "pt|en|es|pl"); none for a flag.
struct Option {
    // The view points at a string literal in the table, so an `Option` owns no text and can be a
    // compile-time constant.
    std::string_view name;
    // Does double duty: it is the text shown in the usage, and being empty is what makes the
    // option a flag that leaves the next word alone.
    std::string_view value;
    // Called with an empty string for a flag, or when the value is missing at the end of the line.
    Setter set;
    bool takesValue() const { return !value.empty(); }
};

// The group and field are template arguments, so each table row gets its own plain function that
// fits `Setter`, with no captured state. `Group` picks the struct inside `Arguments` and `Field`
// the member in it.
template <auto Group, auto Field>
bool setFlag(Arguments& a, const std::string&, std::string&) {
    (a.*Group).*Field = true;
    return true;
}
template <auto Group, auto Field>
bool setText(Arguments& a, const std::string& value, std::string&) {
    (a.*Group).*Field = value;
    return true;
}
// Text without digits stores 0 rather than refusing, so "--frames abc" reads as 0; "12abc" gives
// 12.
template <auto Group, auto Field>
bool setInteger(Arguments& a, const std::string& value, std::string&) {
    (a.*Group).*Field = leadingInteger(value);
    return true;
}
// A real as a double or float field; beyond float's range it is infinite,
// as the conversion would round it, without relying on it.
template <typename T>
T realAs(double v) {
    if constexpr (std::is_same_v<T, float>) {
        // "1e39" is a valid double but exceeds float's maximum of about 3.4e38, so it becomes
        // infinity here. NaN fails both comparisons and goes through the plain conversion below.
        if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    }
    return T(v);
}

// The field's own type is deduced, so the same setter serves double fields and the float
// `uiScale`.
template <auto Group, auto Field>
bool setReal(Arguments& a, const std::string& value, std::string&) {
    using T = std::remove_reference_t<decltype((a.*Group).*Field)>;
    (a.*Group).*Field = realAs<T>(leadingReal(value));
    return true;
}

bool setSize(Arguments& a, const std::string& value, std::string&) {
    std::array<std::int32_t, 2> size{};
    // "1280x720" fills both numbers; "1280" fills one and is refused before either field is
    // written. Zero or negative sizes are stored here and refused at the end of `parseArguments`.
    if (scanIntegers(value, 'x', size) != 2) return false;
    a.run.width = size[0];
    a.run.height = size[1];
    return true;
}
bool setAt(Arguments& a, const std::string& value, std::string&) {
    std::array<std::int32_t, 3> at{};
    // All three coordinates are needed, so "100,200" leaves the default position whole instead of
    // half replaced.
    if (scanIntegers(value, ',', at) != 3) return false;
    a.world.atX = at[0];
    a.world.atY = at[1];
    a.world.atZ = at[2];
    return true;
}
bool setGallery(Arguments& a, const std::string& value, std::string&) {
    return parseGallery(value, a);
}
bool setLang(Arguments& a, const std::string& value, std::string& message) {
    // Stored before the check, so a refused language is still in `lang` when `parseArguments`
    // returns false.
    a.interface.lang = value;
    if (value == "pt" || value == "en" || value == "es" || value == "pl") return true;
    message = "--lang: the game speaks pt, en, es and pl\n";
    return false;
}
bool addModule(Arguments& a, const std::string& value, std::string&) {
    // Appends, so repeated uses add up in command-line order, while a repeated text or number
    // option keeps its last value.
    a.files.modules.push_back(value);
    return true;
}
// Other local users read every command line (/proc/<pid>/cmdline), and a
// relaunch would pass it on again.
bool refusePassword(Arguments&, const std::string&, std::string& message) {
    message = "--password: give it with --password-file or DODAVADI_PASSWORD\n";
    return false;
}

using A = Arguments;
// In the order of launch.md's tables: the interface, runs, the world, others.
constexpr Option kOptions[] = {
    {"--game", "FILE", setText<&A::files, &A::Files::game>},
    {"--module", "FOLDER", addModule},
    {"--ui", "FOLDER", setText<&A::files, &A::Files::ui>},
    {"--dev", "", setFlag<&A::interface, &A::Interface::dev>},
    {"--settings", "FILE", setText<&A::files, &A::Files::settings>},
    {"--lang", "pt|en|es|pl", setLang},
    {"--ui-scale", "1|1.25|1.5|2", setReal<&A::interface, &A::Interface::uiScale>},
    {"--reduce-motion", "", setFlag<&A::interface, &A::Interface::reduceMotion>},
    {"--no-blur", "", setFlag<&A::interface, &A::Interface::noBlur>},
    {"--robot", "", setFlag<&A::run, &A::Run::robot>},
    {"--frames", "N", setInteger<&A::run, &A::Run::frames>},
    {"--step-ms", "M", setReal<&A::run, &A::Run::stepMs>},
    {"--size", "WxH", setSize},
    {"--out", "FILE", setText<&A::run, &A::Run::out>},
    {"--strict", "", setFlag<&A::run, &A::Run::strict>},
    {"--clicks", "x,y;x,y", setText<&A::run, &A::Run::clicks>},
    {"--walk", "LETTERS", setText<&A::run, &A::Run::walk>},
    {"--log", "FILE", setText<&A::process, &A::Process::log>},
    {"--pack", "FILE", setText<&A::files, &A::Files::pack>},
    {"--pack-key", "FILE", setText<&A::process, &A::Process::packKey>},
    {"--core", "FILE", setText<&A::files, &A::Files::core>},
    {"--data", "FILE", setText<&A::files, &A::Files::data>},
    {"--map", "FILE", setText<&A::files, &A::Files::map>},
    {"--creatures", "FILE", setText<&A::world, &A::World::creatures>},
    {"--at", "x,y,z", setAt},
    {"--worldmap", "FILE", setText<&A::files, &A::Files::worldmap>},
    {"--sounds", "FILE", setText<&A::files, &A::Files::sounds>},
    {"--mute", "", setFlag<&A::audio, &A::Audio::mute>},
    {"--connect", "host:port", setText<&A::online, &A::Online::connect>},
    {"--server-key", "HEX", setText<&A::online, &A::Online::serverKey>},
    {"--portal", "", setFlag<&A::online, &A::Online::portal>},
    {"--account", "NAME", setText<&A::online, &A::Online::account>},
    {"--password-file", "FILE", setText<&A::online, &A::Online::passwordFile>},
    {"--site", "URL", setText<&A::site, &A::Site::site>},
    {"--software", "", setFlag<&A::run, &A::Run::software>},
    {"--background", "", setFlag<&A::run, &A::Run::background>},
    {"--wait-frames", "N", setInteger<&A::run, &A::Run::waitFrames>},
    {"--audio-out", "FILE", setText<&A::audio, &A::Audio::audioOut>},
    {"--gallery", "KIND[:FIRST]", setGallery},
    {"--pages", "N", setInteger<&A::world, &A::World::pages>},
    {"--scale", "N", setInteger<&A::world, &A::World::scale>},
    {"--upper-floors", "auto|all|none", setText<&A::world, &A::World::upperFloors>},
    {"--light", "N", setInteger<&A::world, &A::World::light>},
    {"--look", "N", setInteger<&A::world, &A::World::look>},
    {"--speed", "N", setInteger<&A::world, &A::World::speed>},
    {"--systems", "FILE", setText<&A::files, &A::Files::systems>},
    {"--cache", "FILE", setText<&A::files, &A::Files::cache>},
    {"--name", "NAME", setText<&A::online, &A::Online::name>},
    {"--view-delay", "S", setReal<&A::online, &A::Online::viewDelay>},
    {"--say", "TEXT", setText<&A::online, &A::Online::say>},
    {"--drop-at", "S", setReal<&A::online, &A::Online::dropAt>},
    {"--drop-silent", "", setFlag<&A::online, &A::Online::dropSilent>},
    {"--updates", "URL", setText<&A::site, &A::Site::updates>},
    {"--update-key", "HEX", setText<&A::site, &A::Site::updateKey>},
    {"--crashes", "FOLDER", setText<&A::process, &A::Process::crashes>},
    {"--title", "TEXT", setText<&A::interface, &A::Interface::title>},
    {"--fail-text", "TEXT", setText<&A::interface, &A::Interface::failText>},
    {"--password", "TEXT", refusePassword},
    {"--help", "", setFlag<&A::process, &A::Process::help>},
};

// Names match whole and case-sensitively, so "--size=1280x720" is not found. The pointer leads
// into the constant table and stays valid for the whole run; null means no such option.
const Option* findOption(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

} // namespace

std::int32_t leadingInteger(std::string_view text) {
    std::size_t at = 0;
    std::int32_t value = 0;
    return readInteger(text, at, value) ? value : 0;
}

double leadingReal(const std::string& text) { return strtod_l(text.c_str(), nullptr, cLocale()); }

// The separator must follow the digits directly, while white space before a number is skipped:
// with 'x', "10x 20" fills two and "10 x20" only one. Text after the last number wanted is
// ignored. Slots from the returned count on keep their old values.
int scanIntegers(std::string_view text, char separator, std::span<std::int32_t> out) {
    std::size_t at = 0;
    int filled = 0;
    for (std::int32_t& value : out) {
        // The first number has no separator before it. Later ones must find it at `at`, where
        // `readInteger` stopped.
        if (filled > 0) {
            if (at >= text.size() || text[at] != separator) break;
            ++at;
        }
        if (!readInteger(text, at, value)) break;
        ++filled;
    }
    return filled;
}

bool parseGallery(std::string_view text, Arguments& out) {
    constexpr std::string_view kKinds[] = {"items", "creatures", "effects", "missiles"};
    const std::size_t colon = text.find(':');
    // Without a colon `colon` is npos and the whole text is the kind.
    const std::string_view kind = text.substr(0, colon);
    const auto found = std::find(std::begin(kKinds), std::end(kKinds), kind);
    if (found == std::end(kKinds)) return false;
    // The index becomes the enum value, so `kKinds` must keep the order of `GalleryKind`.
    // "effects:12" finds index 2, which is Effects, and then first id 12.
    out.files.galleryKind = GalleryKind(found - std::begin(kKinds));
    // Without a colon the first id keeps its earlier value; "items:" with nothing after it sets 0.
    if (colon != std::string_view::npos)
        out.files.galleryFirst = leadingInteger(text.substr(colon + 1));
    return true;
}

bool parseArguments(std::span<const std::string> args, Arguments& out, std::string& message) {
    message.clear();
    // Static because `value` below is a reference: both arms of the choice are existing strings,
    // so nothing is copied and nothing dangles.
    static const std::string kNoValue;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const Option* option = findOption(args[i]);
        if (!option) {
            message = "unknown argument: " + args[i] + "\n";
            return false;
        }
        // The next word is taken whatever it looks like: "--out --mute" names a file "--mute" and
        // does not mute.
        const std::string& value =
            option->takesValue() && i + 1 < args.size() ? args[i + 1] : kNoValue;
        if (option->takesValue()) ++i;
        // Options before the refused one stay stored in `out`; a false result does not mean `out`
        // is unchanged.
        if (!option->set(out, value, message)) return false;
    }
    // Done after the loop so that the order of --robot and --frames doesn't matter, and before the
    // check below. An explicit "--frames 0" in a robot run also becomes 60.
    if (out.run.robot && out.run.frames == 0) out.run.frames = 60;
    // The step from a microsecond (the robot clock's unit: a shorter step
    // would stop it) to a second, which keeps every frame count's time within
    // the pacing's 64-bit nanoseconds; NaN is neither.
    return out.run.frames >= 0 && out.run.width > 0 && out.run.height > 0 &&
           out.run.stepMs >= kShortestStepMs && out.run.stepMs <= kLongestStepMs;
}

bool holdsOption(std::span<const std::string> args, std::string_view name) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The name is compared before any value is skipped, and the skip below matches the one in
        // `parseArguments`. For "--out --mute", asking for "--mute" gives false. Unknown words are
        // stepped over singly rather than refused.
        if (args[i] == name) return true;
        const Option* option = findOption(args[i]);
        if (option && option->takesValue()) ++i;
    }
    return false;
}

std::string usageText() {
    constexpr std::size_t kWidth = 79;
    std::string text = "usage: dodavadi [OPTION...]\n";
    std::size_t column = 0;
    for (const Option& option : kOptions) {
        // Two brackets and the space before the value: "[--game FILE]" is 6 + 4 + 3 = 13 columns.
        const std::size_t width = option.name.size() + option.value.size() + 3;
        // The extra 1 is the space between options. An option at the start of a line is never
        // wrapped, so an overlong one could not leave an empty line before it.
        if (column > 0 && column + 1 + width > kWidth) {
            text += '\n';
            column = 0;
        }
        text += column == 0 ? "  [" : " [";
        text += option.name;
        if (option.takesValue()) (text += ' ') += option.value;
        text += ']';
        // Follows what was just written: the first option on a line has two leading spaces, later
        // ones one. After "--game FILE" the column is 15, and "--module FOLDER" adds 1 + 17 to
        // make 33.
        column += width + (column == 0 ? 2 : 1);
    }
    return text + "\n";
}

} // namespace kr::app
