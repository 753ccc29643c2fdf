// The launch options: `Arguments` holds one field for each command-line
// option (grouped by what reads them), at its default until the command line
// or "game.txt" says otherwise. The entry fills it once with
// `parseArguments`; the runs and the loading read it.
#pragma once

#include "net/secret_bytes.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app {

enum class GalleryKind : std::uint8_t { Items = 0, Creatures = 1, Effects = 2, Missiles = 3 };

// The web site of the site link when `--site` names none.
inline constexpr std::string_view kDefaultSite = "https://dodavadi.example";

struct Arguments {
    struct Run {
        bool robot = false;      // --robot: headless robot run instead of the window
        bool background = false; // --background: a robot run loads pages on the loader threads
        bool software = false;   // --software: the software rasteriser
        std::int32_t frames = 0; // --frames: 0 in a windowed run is no limit; a robot run: 60
        std::int32_t width = 1280, height = 720; // --size WxH
        double stepMs = 1000.0 / 60.0;           // --step-ms: a robot run's fixed step, 0.001..1000
        std::string out;                         // --out: capture file of the last frame
        std::int32_t waitFrames = 0;             // --wait-frames: ticks before --walk
        std::string walk;                        // --walk: letters n, e, s, w
        std::string clicks;                      // --clicks: x,y;x,y;...
        bool strict = false; // --strict: a robot run fails on script errors and module failures
    } run;
    struct Files {
        std::string pack;                             // --pack: asset pack
        GalleryKind galleryKind = GalleryKind::Items; // --gallery kind[:first id]
        std::int32_t galleryFirst = 0;
        std::string map;                  // --map: offline world file
        std::string worldmap;             // --worldmap
        std::string systems;              // --systems: game-system definitions
        std::string data;                 // --data: data pack
        std::string core;                 // --core: fonts, interface pictures, sounds
        std::string sounds;               // --sounds
        std::string game;                 // --game: into the process-wide pack store
        std::string ui;                   // --ui: interface folder or "pack:" name
        std::vector<std::string> modules; // --module, once per use
        std::string settings;             // --settings: options file
        std::string cache;                // --cache: chunk cache file
    } files;
    struct World {
        std::int32_t atX = 0, atY = 0, atZ = 7; // --at x,y,z
        std::int32_t scale = 2;                 // --scale: map zoom
        std::int32_t pages = 128;               // --pages: sprite page slots
        std::string upperFloors = "auto";       // --upper-floors auto|all|none
        std::string creatures;                  // --creatures
        std::int32_t look = 0;                  // --look
        std::int32_t speed = 220;               // --speed
        std::int32_t light = -1;                // --light: below 0 follows the world
    } world;
    struct Online {
        std::string connect;   // --connect host[:port]
        std::string serverKey; // --server-key: 64 hex digits
        double viewDelay = -1; // --view-delay: used when 0 or above
        std::string name = "Viajante";
        std::string account;
        // From --password-file or DODAVADI_PASSWORD (never from the command
        // line); wiped once handed on.
        net::SecretBytes password;
        std::string passwordFile; // --password-file
        bool portal = false;      // --portal
        std::string say;          // --say
        double dropAt = -1;       // --drop-at: seconds; below 0 never
        bool dropSilent = false;  // --drop-silent
    } online;
    struct Interface {
        std::string lang = "pt";        // --lang pt|en|es|pl
        bool reduceMotion = false;      // --reduce-motion
        float uiScale = 0;              // --ui-scale: when above 0
        bool noBlur = false;            // --no-blur
        bool dev = false;               // --dev: developer mode
        std::string title = "DODavadi"; // --title: window, message box, crash version
        std::string failText;           // --fail-text: message box of a failed start
    } interface;
    struct Audio {
        bool mute = false;    // --mute: no output device
        std::string audioOut; // --audio-out: a robot run's mix as WAVE
    } audio;
    struct Site {
        std::string site{kDefaultSite}; // --site
        std::string updates;            // --updates: update source
        std::string updateKey;          // --update-key: 64 hex digits
        bool firstRun = false;          // set by the entry only
    } site;
    struct Process {
        std::string crashes; // --crashes: folder of crash reports
        std::string log;     // --log: both standard streams into this file
        std::string packKey; // --pack-key: key file of sealed pack blocks
        bool help = false;   // --help: the usage on standard output, nothing run
    } process;
};

// Reads `args` from index 1 (index 0 is the program) into `out`; false when
// the command line is refused. `message` receives the refusal's own line
// ("unknown argument: %s\n", the --lang and --password lines) or nothing.
bool parseArguments(std::span<const std::string> args, Arguments& out, std::string& message);
// A --gallery value: items|creatures|effects|missiles[:first id]; false (the
// fields untouched) for another kind.
bool parseGallery(std::string_view text, Arguments& out);
// Whether `name` stands among the options of `args` as an option, not as
// the value of another.
bool holdsOption(std::span<const std::string> args, std::string_view name);

// The usage: the program's name and every option with the value it takes,
// from the option table, in lines of at most 79 columns. Printed on standard
// error when the command line is refused, and on standard output by --help.
std::string usageText();

// The leading decimal integer of a text as C's conversions read it (white
// space, sign, digits; 0 without one), held at the ends of the 32-bit range.
std::int32_t leadingInteger(std::string_view text);
// The leading real of a text as strtod reads it in the C locale.
double leadingReal(const std::string& text);
// "%d<sep>%d..." as sscanf reads it: how many of `out` were filled.
int scanIntegers(std::string_view text, char separator, std::span<std::int32_t> out);

} // namespace kr::app
