// The client's own options in the script host's settings store (group
// "client"): their declarations, with defaults from the launch options, and
// how each one's value becomes the state of the view, the interface, the
// map scene, the device and the audio player.
#include "app/view.hpp"
#include "gameapi/game_api.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kr::app {

namespace {

using script::Settings;
using script::Value;

// Declares the "client" settings and carries their values into the running view. `clientOptions`
// builds the declarations from the view's launch state, and `declareOptions` registers them, hooks
// later changes and then applies every name once. Both paths end in `applyOption`, which takes
// only a name, reads the current value back from the store and passes it to the interface, scene,
// device or audio, or keeps it in `options`. Where the scene or device does not exist yet, the
// branches that need it skip that step.
constexpr std::string_view kGroup = "client";
// The position is the audio channel number that `applyVolumes` uses, so reordering the names would
// swap the channels' volumes.
constexpr const char* kVolumes[] = {"volumeUi", "volumeEffects", "volumeMusic", "volumeAmbient",
                                    "volumeVoice"};

Settings::Option flag(const char* name, bool value) {
    Settings::Option o;
    o.name = name;
    o.type = Settings::Type::Boolean;
    o.defaultValue = Value::fromBool(value);
    return o;
}

Settings::Option number(const char* name, double value, double low, double high, double step) {
    Settings::Option o;
    o.name = name;
    o.type = Settings::Type::Number;
    o.defaultValue = Value(value);
    o.hasRange = true;
    o.minimum = low;
    o.maximum = high;
    o.step = step;
    return o;
}

Settings::Option choice(const char* name, std::string value, std::vector<std::string> choices) {
    Settings::Option o;
    o.name = name;
    o.type = Settings::Type::Text;
    o.defaultValue = Value(std::move(value));
    o.choices = std::move(choices);
    return o;
}

// A text option's value as a number ("125" gives 125); `otherwise` for
// "auto" and anything that is not a number.
double textNumber(const Value& v, double otherwise) {
    double n = 0;
    // The whole text must be a number: "125%" stops at the percent sign and gives `otherwise`, as
    // does an empty text. `from_chars` also ignores the locale, so the decimal mark is a point.
    const auto r = std::from_chars(v.str.data(), v.str.data() + v.str.size(), n);
    return r.ec == std::errc() && r.ptr == v.str.data() + v.str.size() ? n : otherwise;
}

float percent(const Value& v, double low, double high) {
    // The limits are in percent and applied before the division: with a low of 10, a stored 5
    // gives 0.1.
    return static_cast<float>(std::clamp(v.number, low, high) / 100.0);
}

// Rounds to the nearest whole size, halves upwards (17.5 gives 18), and never returns 0 for a tiny
// scale.
int roundedSize(double size) { return std::max(static_cast<int>(std::lround(size)), 1); }

} // namespace

std::vector<script::Settings::Option> View::clientOptions() const {
    const std::vector<std::string> sizes{"auto", "100", "125", "150", "175", "200", "250"};
    // The defaults for language, zoom and motion come from members that the launch options have
    // set. `applyOption` later overwrites `langOption` and `reduceMotion` with the stored choice,
    // so a list built after that would carry the choice as its default.
    std::vector<Settings::Option> list{
        choice("lang", langOption, {"pt", "en", "es", "pl"}),
        choice("scale", "auto", {"auto", "100", "125", "150", "200"}),
        number("zoom", std::clamp(zoomArg, 2, 4), 2, 4, 1),
        flag("reduceMotion", reduceMotion),
        flag("blur", !noBlur),
        flag("fullscreen", false),
        flag("vsync", true),
        number("fpsLimit", 144, 30, 240, 1),
        number("volume", 100, 0, 100, 5),
    };
    for (const char* name : kVolumes) list.push_back(number(name, 100, 0, 100, 5));
    // The elements of a braced list are const, so `o` is a copy of each, and it is that copy which
    // is moved into `list`.
    for (Settings::Option o : {
             flag("muteUnfocused", false),
             flag("walkLetters", true),
             number("minLight", 45, 0, 100, 5),
             choice("colorBlind", "off", {"off", "protanopia", "deuteranopia", "tritanopia"}),
             choice("colorBlindStrength", "100", {"50", "75", "100"}),
             flag("vivid", false),
             number("mapEnhance", 70, 10, 100, 5),
             choice("textScale", "100", {"90", "100", "110", "125"}),
             choice("plateText", "auto", sizes),
             choice("speechText", "auto", sizes),
             choice("numberText", "auto", sizes),
             flag("plateNames", true),
             flag("plateBars", true),
             flag("plateOwnBar", true),
             choice("plateBarColor", "health", {"health", "green", "red"}),
             flag("plateOnlyMine", false),
             number("ownEffects", 100, 0, 100, 5),
             number("otherEffects", 100, 0, 100, 5),
         })
        list.push_back(std::move(o));
    // Set in one place for the whole list, so the helpers above need not know the group. The label
    // is simply the name.
    for (Settings::Option& o : list) {
        o.group = kGroup;
        o.label = o.name;
    }
    return list;
}

void View::declareOptions() {
    // The list is built once, before any option is applied. A refused declaration is reported and
    // the rest still go on.
    for (const Settings::Option& option : clientOptions()) {
        std::string error, warning;
        if (!host->settings.declare(option, error, warning))
            std::fprintf(stderr, "settings: %s\n", error.c_str());
        else if (!warning.empty())
            std::printf("settings: %s\n", warning.c_str());
    }
    // The hook keeps `this`, so the view must outlive its use by the host. Changes in other groups
    // are ignored.
    host->onOptionChange = [this](const Settings::Change& change) {
        if (change.group == kGroup) applyOption(change.name);
    };
    // The hook reports only later changes; this pass brings the view in line with the values
    // already in the store.
    for (const std::string& name : host->settings.namesIn(kGroup)) applyOption(name);
}

Value View::clientOption(std::string_view name) const {
    return host ? host->settings.get(kGroup, name) : Value();
}

void View::applyTextSizes() {
    // Looks up one known font first, and leaves the scene's fonts as they are while it cannot be
    // found.
    if (!scene || !fonts.find("ui-bold", 14)) return;
    // The base sizes are 14 for plates and 13 for speech: at 125% they become 17.5, rounded to 18,
    // and 16.25, rounded to 16.
    scene->plateFont = fonts.find("ui-bold", roundedSize(options.plateText * 14));
    scene->speechFont = fonts.find("strong", roundedSize(options.speechText * 13));
    // The number size is worked out at each call, from the `numberText` of that moment. The scene
    // keeps a function that refers to this view.
    scene->numberFont = [this](int size) {
        return fonts.find("ui-bold", roundedSize(size * options.numberText));
    };
}

void View::applyOption(std::string_view name) {
    const Value v = clientOption(name);
    if (name == "lang") {
        langOption = v.str;
        changeLanguage(v.str);
    } else if (name == "scale") {
        // "auto" returns to `baseScale`; "125" gives 1.25.
        uiScale = v.str == "auto" ? baseScale : static_cast<float>(textNumber(v, 100) / 100.0);
        relayout();
    } else if (name == "zoom") {
        if (!scene) return;
        // Until a zoom has been applied once, a value still at its default leaves the scene's own
        // scale alone. Afterwards the default counts too, so going from 3 back to the default
        // takes effect.
        if (!options.zoomApplied && !host->settings.differsFromDefault(kGroup, name)) return;
        options.zoomApplied = true;
        const int zoom = std::clamp(static_cast<int>(v.number), 1, 4);
        scene->editView([zoom](MapScene::ViewOptions& o) { o.scale = zoom; });
    } else if (name == "reduceMotion") {
        reduceMotion = v.boolean;
        ui.setReduceMotion(v.boolean);
        if (gameApi) gameApi->reduceMotion = v.boolean;
        hooks.setReduceMotion(v.boolean);
    } else if (name == "blur") {
        options.blur = v.boolean;
        // The wish is kept in `options.blur`, while the device gets blur only when `tokensOn` is
        // false.
        if (device) device->setBlur(v.boolean && !tokensOn);
    } else if (name == "vsync") {
        options.vsync = v.boolean;
        if (device) device->setVsync(v.boolean);
    } else if (name == "fullscreen") {
        options.fullscreen = v.boolean;
    } else if (name == "fpsLimit") {
        options.fpsLimit = v.number;
    } else if (name == "minLight") {
        options.minLight = static_cast<std::int32_t>(std::clamp(v.number, 0.0, 100.0));
    } else if (name == "colorBlind") {
        options.colorBlind = v.str == "protanopia"     ? 1
                             : v.str == "deuteranopia" ? 2
                             : v.str == "tritanopia"   ? 3
                                                       : 0;
    } else if (name == "colorBlindStrength") {
        options.colorBlindStrength =
            static_cast<float>(std::clamp(textNumber(v, 100), 0.0, 100.0) / 100.0);
    } else if (name == "vivid") {
        options.vivid = v.boolean;
    } else if (name == "mapEnhance") {
        options.mapEnhance = percent(v, 10, 100);
    } else if (name == "plateText" || name == "speechText" || name == "numberText") {
        // Picks the field by reference so that the three options share one conversion. "auto" is
        // not a number and so means 100, a scale of 1. This branch must stay before the "plate"
        // prefix test below, which would also catch "plateText".
        float& scale = name == "plateText"    ? options.plateText
                       : name == "speechText" ? options.speechText
                                              : options.numberText;
        scale = static_cast<float>(textNumber(v, 100) / 100.0);
        applyTextSizes();
    } else if (name == "textScale") {
        const float scale = static_cast<float>(std::clamp(textNumber(v, 100) / 100.0, 0.8, 1.5));
        // Text size affects the whole interface, so it is marked dirty only when the scale really
        // differs.
        if (scale != ui.textScale()) {
            ui.setTextScale(scale);
            ui.markDirty();
        }
    } else if (name.starts_with("plate")) {
        // Any plate option rereads all five from the store, so the struct is complete whichever
        // one changed.
        MapScene::PlateOptions& p = options.plates;
        p.plateNames = clientOption("plateNames").boolean;
        p.plateBars = clientOption("plateBars").boolean;
        p.plateOwnBar = clientOption("plateOwnBar").boolean;
        p.plateOnlyMine = clientOption("plateOnlyMine").boolean;
        const std::string colour = clientOption("plateBarColor").str;
        p.plateBarColor = colour == "green" ? MapScene::barGreen
                          : colour == "red" ? MapScene::barRed
                                            : MapScene::barByHealth;
    } else if (name == "ownEffects") {
        options.ownEffects = percent(v, 0, 100);
    } else if (name == "otherEffects") {
        options.otherEffects = percent(v, 0, 100);
    } else {
        // The volume options and `muteUnfocused` end here, since each affects the same mix.
        // `walkLetters` has no branch of its own and also lands here, where it just sets the same
        // volumes again.
        applyVolumes();
    }
}

void View::applyVolumes() {
    // Depends on `focused` as well as on the settings, so a change of focus takes effect only when
    // this runs again.
    const bool muted = !focused && clientOption("muteUnfocused").boolean;
    // Muting touches channel -1 alone, which carries the general "volume"; channels 0 to 4 keep
    // their own levels. A setting of 45 becomes 0.45.
    audio.setVolume(-1, muted ? 0.0f : float(clientOption("volume").number / 100.0));
    for (int channel = 0; channel < 5; ++channel)
        audio.setVolume(channel, float(clientOption(kVolumes[channel]).number / 100.0));
}

} // namespace kr::app
