// The kr.audio functions. Arguments are read through the engine's call; an
// options table is read field by field and never refused for a missing or
// mistyped field, only for a channel text that names no channel. Numbers
// pass the checked conversions of the mixer before any integer cast.
#include "audio/script_functions.hpp"

#include "base/script/integer.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kr::audio {

namespace {

using kw::script::Call;
using kw::script::Value;

constexpr const char* kPlayUsage = "kr.audio.play(name [, options])";
constexpr const char* kMusicUsage =
    "kr.audio.music(name [, options]); kr.audio.stopMusic() ends it";

// The fields of an options table; defaults stand when there is no table.
struct Options {
    kw::script::Engine& engine;
    kw::script::Ref table;
    Value field(const char* name) const {
        return table.empty() ? Value() : engine.getPath(table, name);
    }
    double number(const char* name, double fallback) const {
        Value v = field(name);
        return v.kind == Value::Number ? v.number : fallback;
    }
    bool flag(const char* name, bool fallback) const {
        Value v = field(name);
        if (v.kind == Value::Nil) return fallback;
        return !(v.kind == Value::Boolean && !v.boolean);
    }
};

// A level or volume: NaN 0, held to 0..top, then made a float.
float level(double value, double top) {
    if (!(value > 0.0)) return 0.0f;
    return float(std::min(value, top));
}

// The channel a sound's name picks: the part before the first "/".
Channel channelOfName(std::string_view name) {
    std::string_view head = name.substr(0, name.find('/'));
    if (head == "ui") return Channel::ui;
    if (head == "ambient") return Channel::ambient;
    if (head == "voice") return Channel::voice;
    return Channel::effects;
}

// -1 for "master", 0 to 4 for a channel, none otherwise.
std::optional<int> volumeIndex(std::string_view which) {
    if (which == "master") return -1;
    if (auto c = channelFromName(which)) return int(*c);
    return std::nullopt;
}

void play(Audio& player, kr::script::Host& host, Call& call, std::int32_t module) {
    std::string name = call.text(1);
    if (name.empty()) return call.fail(kPlayUsage);
    Options o{host.engine(), call.ref(2)};
    PlayOptions options;
    options.channel = channelOfName(name);
    if (Value c = o.field("channel"); c.kind == Value::Text) {
        auto named = channelFromName(c.str);
        if (!named)
            return call.fail("kr.audio.play: no channel '" + c.str +
                             "' (ui, effects, music, ambient, voice)");
        options.channel = *named;
    }
    options.volume = level(o.number("volume", 1.0), 2.0);
    options.loop = o.flag("loop", false);
    options.fadeInFrames = clampFrames(o.number("fadeMs", 0.0) * double(kRate) / 1000.0);
    if (std::uint32_t id = player.playSound(name, options, host.moduleName(module)))
        call.push(Value(double(id)));
}

void music(Audio& player, kr::script::Host& host, Call& call, std::int32_t module) {
    std::string name = call.text(1);
    if (name.empty()) return call.fail(kMusicUsage);
    Options o{host.engine(), call.ref(2)};
    MusicOptions options;
    options.volume = level(o.number("volume", 1.0), 2.0);
    options.loop = o.flag("loop", true);
    options.fadeMs = o.number("fadeMs", 0.0);
    call.push(Value::fromBool(player.playMusic(name, options, host.moduleName(module))));
}

// The voice of argument 1 when the calling module started it, else 0.
std::uint32_t ownVoice(Audio& player, kr::script::Host& host, Call& call, std::int32_t module) {
    std::uint32_t id = voiceIdOf(call.number(1, 0));
    if (id == 0 || player.owner(id).empty() || player.owner(id) != host.moduleName(module))
        return 0;
    return id;
}

void volume(Audio& player, Call& call) {
    std::string which = call.text(1);
    auto index = volumeIndex(which);
    if (!index)
        return call.fail("kr.audio.volume: '" + which +
                         "' is not master, ui, effects, music, ambient or voice");
    if (Value v = call.arg(2); v.kind == Value::Number)
        player.setVolume(*index, level(v.number, 1.0));
    call.push(Value(double(player.volume(*index))));
}

void state(Audio& player, kr::script::Host& host, Call& call) {
    kw::script::Engine& engine = host.engine();
    kw::script::Ref t = engine.newTable();
    MixerStats mix = player.mixerStats();
    engine.set(t, "sounds", Value(double(player.soundCount())));
    engine.set(t, "voices", Value(double(mix.voices)));
    if (!player.musicName().empty()) engine.set(t, "music", Value(player.musicName()));
    bool device = player.usesDevice();
    OutputThread::Snapshot out = device ? player.outputState() : OutputThread::Snapshot{};
    engine.set(t, "device", Value(device ? (out.active ? out.deviceName : "") : "robot"));
    engine.set(t, "mute", Value::fromBool(device && !out.active));
    engine.set(t, "left", Value(mix.peakLeft / 32767.0));
    engine.set(t, "right", Value(mix.peakRight / 32767.0));
    call.pushRef(t);
}

} // namespace

// Held one past the largest id first, so that every number beyond the ids
// names no voice.
std::uint32_t voiceIdOf(double number) {
    const std::int64_t id = kw::script::toInteger(number, 0, kw::script::kUint32Max + 1, 0);
    return id > kw::script::kUint32Max ? 0 : std::uint32_t(id);
}

void offerAudio(Audio& player, kr::script::Host& host) {
    using Id = std::int32_t;
    host.offerForModule("audio", "preload", [&player](Call& call, Id) {
        for (int i = 1; i <= call.count(); ++i) player.preload(call.text(i));
    });
    host.offerForModule("audio", "play", [&player, &host](Call& call, Id module) {
        play(player, host, call, module);
    });
    host.offerForModule("audio", "stop", [&player, &host](Call& call, Id module) {
        if (std::uint32_t id = ownVoice(player, host, call, module))
            player.stop(id, call.number(2, 0));
    });
    host.offerForModule("audio", "level", [&player, &host](Call& call, Id module) {
        if (std::uint32_t id = ownVoice(player, host, call, module))
            player.setLevel(id, level(call.number(2, 1), 1.0), call.number(3, 0));
    });
    host.offerForModule("audio", "music", [&player, &host](Call& call, Id module) {
        music(player, host, call, module);
    });
    host.offer("audio", "playing", [&player](Call& call) {
        call.push(Value::fromBool(player.playing(voiceIdOf(call.number(1, 0)))));
    });
    host.offer("audio", "stopMusic",
               [&player](Call& call) { player.stopMusic(call.number(1, 0)); });
    host.offer("audio", "volume", [&player](Call& call) { volume(player, call); });
    host.offer("audio", "state", [&player, &host](Call& call) { state(player, host, call); });
    host.addCallback([&player, &host](Id module) { player.stopModule(host.moduleName(module)); });
}

} // namespace kr::audio
