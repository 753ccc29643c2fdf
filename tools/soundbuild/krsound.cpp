// krsound: the sound builder's command.
//   krsound pack OUT [--block F] [--segment S] [--loop FRAME] NAME=FILE...
//     WAVE files (48 kHz, 16-bit) are encoded, ".krsd" files kept as they
//     are (cut into segments when --segment is given); options apply to the
//     files after them.
//   krsound play PACK NAME OUT.wav --seconds T
//     plays "sound/" + NAME through the player without a device and writes
//     the T seconds mixed as a WAVE file.
//   krsound demo OUT   the demo sound pack, drawn by code.
#include "audio/audio.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using kr::soundbuild::EncodeOptions;

// The sound tool's commands: pack gathers sound files into a pack, play runs a sound through the
// player into a WAVE file, and demo writes the built-in sounds. main picks the command by its
// first argument, and each checks its own arguments. Errors, wrong usage among them, go through
// fail, which prints the text and gives exit status 1, so a command can return its result
// directly. The pack writing commands save only after every sound has been added.
int fail(const std::string& text) {
    std::fprintf(stderr, "krsound: %s\n", text.c_str());
    return 1;
}

int usage() {
    return fail("usage: krsound pack OUT [--block F] [--segment S] [--loop FRAME] NAME=FILE...\n"
                "       krsound play PACK NAME OUT.wav --seconds T\n"
                "       krsound demo OUT");
}

template <typename T>
bool number(std::string_view text, T& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // Succeeds only when the whole text is a number that fits T, so "256k" is refused.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool readFile(const std::string& path, kw::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    // Reaching the end of the file sets other flags than bad, so a full read counts as success.
    return !in.bad();
}

bool soundOf(const std::string& path, const EncodeOptions& o, kr::soundbuild::Sound& sound,
             std::string& error) {
    kw::Bytes bytes;
    if (!readFile(path, bytes)) return (error = "cannot read " + path), false;
    bool ok;
    // A finished sound goes only through segmentSound, so of the options just blocksPerSegment
    // reaches it; other files are read as WAVE and encoded with all of them.
    if (path.size() > 5 && path.ends_with(".krsd")) {
        ok = kr::soundbuild::segmentSound(bytes, o.blocksPerSegment, sound, error);
    } else {
        kr::soundbuild::Pcm pcm;
        ok = kr::soundbuild::readWave(bytes, pcm, error) &&
             kr::soundbuild::encodeSound(pcm, o, sound, error);
    }
    if (!ok) error = path + ": " + error;
    return ok;
}

int pack(int argc, char** argv) {
    if (argc < 4) return usage();
    kw::packer::PackWriter writer;
    // Lives across the whole loop, so an option stays in force for later files until given again.
    EncodeOptions o;
    std::string error;
    for (int i = 3; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--block" || a == "--segment" || a == "--loop") {
            // A missing value and a malformed one end in the same message. The target field's type
            // sets the range that is accepted.
            bool ok = i + 1 < argc && (a == "--block"     ? number(argv[i + 1], o.framesPerBlock)
                                       : a == "--segment" ? number(argv[i + 1], o.blocksPerSegment)
                                                          : number(argv[i + 1], o.loopStart));
            if (!ok) return fail(std::string(a) + " needs a number");
            ++i;
            continue;
        }
        // The first "=" splits, so a path may contain more: "a=b=c" is the sound a from the file
        // "b=c". An unknown option without "=" is refused here too.
        std::size_t eq = a.find('=');
        if (eq == 0 || eq == std::string_view::npos)
            return fail("not NAME=FILE: " + std::string(a));
        kr::soundbuild::Sound sound;
        if (!soundOf(std::string(a.substr(eq + 1)), o, sound, error) ||
            !kr::soundbuild::addSound(writer, std::string(a.substr(0, eq)), sound, error))
            return fail(error);
    }
    if (!writer.write(argv[2], false, error)) return fail(error);
    return 0;
}

int play(int argc, char** argv) {
    double seconds = -1;
    if (argc != 7 || std::string_view(argv[5]) != "--seconds" || !number(argv[6], seconds) ||
        !(seconds >= 0 && seconds <= 86400))
        return usage();
    kr::audio::Audio player;
    // Set before openPack, so that messages logged while the pack opens are printed too.
    player.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    if (player.openPack(argv[2]) == 0) return fail("no sounds in " + std::string(argv[2]));
    std::string error;
    if (!player.open({false, argv[4], false}, error)) return fail(error);
    if (player.playSound(argv[3], {}, "") == 0)
        return fail("sound/" + std::string(argv[3]) + " did not start");
    // Steps the player's clock in sixtieths of a second, each time computed from the frame count
    // so rounding does not add up. The call after the loop lands on the exact end: 0.04 seconds
    // gives updates at 1/60, 2/60 and 0.04.
    for (int frame = 1; frame / 60.0 < seconds; ++frame) player.update(frame / 60.0);
    player.update(seconds);
    // Closing can fail too, so the summary is printed only once it has succeeded.
    if (!player.close(error)) return fail(error);
    std::printf("krsound: %lld frames of sound/%s written to %s, at most %llu stream segments "
                "in memory\n",
                static_cast<long long>(player.mixedFrames()), argv[3], argv[4],
                static_cast<unsigned long long>(player.maxSegments()));
    return 0;
}

int demo(int argc, char** argv) {
    if (argc != 3) return usage();
    kw::packer::PackWriter writer;
    std::string error;
    // The write is skipped when adding a sound fails, and error then holds that first message.
    if (!kr::soundbuild::addDemoSounds(writer, error) || !writer.write(argv[2], false, error))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view command = argv[1];
    if (command == "pack") return pack(argc, argv);
    if (command == "play") return play(argc, argv);
    if (command == "demo") return demo(argc, argv);
    return usage();
}
