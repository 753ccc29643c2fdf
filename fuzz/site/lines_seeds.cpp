// Files of an update as the updater writes them: "update.state" with the
// manifest's time and release and the stamps and digests of a few files,
// written by the updater itself into a temporary folder and read back, and
// lists of staged paths, one a line.
#include "fuzz/seeds/seeds.hpp"
#include "site/apply_update.hpp"
#include "site/updater.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::string digest(64, 'c');
    kr::net::Updater::State state;
    state["@when"] = {"1767225600", "2026.12 \"inverno\""};
    state["data/tables.pack"] = {"1767225000:4096", digest};
    state["assets/client.pack"] = {"1767225001:73400320", std::string(64, '0')};
    state["mods/a_b/main.lua"] = {"1:1", digest};
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kr-lines-seeds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    kr::net::Updater::writeState(folder.string(), state);
    std::stringstream text;
    text << std::ifstream(folder / "update.state", std::ios::binary).rdbuf();
    std::filesystem::remove_all(folder);
    if (kr::net::Updater::parseState(text.str()) != state)
        seeds.fail("the state file does not read back");
    seeds.put("update.state", text.str());

    const std::string pending = "data/tables.pack\nassets/client.pack\r\nmods/a_b/main.lua\n";
    if (kr::net::pendingPaths(pending).size() != 3)
        seeds.fail("the staged list does not read back");
    seeds.put("update.pending", pending);
}
