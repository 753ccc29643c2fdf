// Launch files a player or a test run would write: robot runs with their
// sizes, steps, walks and clicks; a windowed start with files, folders and
// "{game}"/"{local}" values; an online start; the interface and sound
// options. Each must pass the options parser before it is written. The
// desktop's resource text and a click list, which the target reads from the
// same bytes, come as they stand.
#include "app/arguments.hpp"
#include "app/game_txt.hpp"
#include "fuzz/seeds/seeds.hpp"

#include <string>

namespace {

constexpr std::pair<const char*, const char*> kFiles[] = {
    {"robot.txt", "# a robot run\n"
                  "--robot\n--software\n--size 640x360\n--frames 120\n--step-ms 16.5\n"
                  "--wait-frames 3\n--walk nneesw\n--clicks 10,20;630,350;-1,5\n"
                  "--out {local}/shots/last.kwc\n--strict\n--background\n--at 100,200,7\n"},
    {"files.txt", "--pack {game}/assets/client.pack\r\n--map {game}/world/map.kww\r\n"
                  "--worldmap {game}/world/index.kwm\r\n--systems {game}/data/systems.bin\r\n"
                  "--data {game}/data/tables.pack\r\n--core {game}/core.pack\r\n"
                  "--sounds {game}/sounds.pack\r\n--ui pack:ui\r\n--module {game}/mods/a\r\n"
                  "--module {local}/mods/b  \r\n--settings {local}/settings.lua\r\n"
                  "--cache {local}/chunks.cache\r\n--gallery effects:12\r\n"
                  "--upper-floors none\r\n--scale 3\r\n--pages 64\r\n"},
    {"online.txt", "--connect 127.0.0.1:7171\n--server-key "
                   "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n"
                   "--name Ana Maria\n--account ana\n--portal\n--say ola a todos\n"
                   "--view-delay 0.25\n--drop-at 30\n--drop-silent\n--site https://a.example\n"
                   "--updates https://a.example/updates\n"},
    {"interface.txt", "--lang en\n--reduce-motion\n--ui-scale 1.5\n--no-blur\n--dev\n"
                      "--title Meu Jogo \xc3\xa7\n--fail-text O jogo n\xc3\xa3o abriu\n--mute\n"
                      "--audio-out {local}/mix.wav\n--crashes {local}/crashes\n"
                      "--log {local}/log.txt\n--light 3\n--look 130\n--speed 400\n"
                      "--creatures {game}/creatures.txt\n"},
};

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    for (const auto& [name, text] : kFiles) {
        std::vector<std::string> args = kr::app::parseGameTxt(text, "/game", "/local");
        args.insert(args.begin(), "dodavadi");
        kr::app::Arguments parsed;
        std::string message;
        if (!kr::app::parseArguments(args, parsed, message))
            seeds.fail(std::string(name) + " is refused: " + message);
        seeds.put(name, text);
    }
    seeds.put("resources.txt", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.rgba:\trgb\n");
    seeds.put("clicks.txt", "12,34;56,78;0,0;-4,99999");
}
