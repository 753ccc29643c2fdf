// The game data of a test server program, read with the client's readers:
// this is the program's content, not a check of the client.
#include "tools/testserver/served_data.hpp"

#include "base/data/pack.hpp"
#include "base/data/systems.hpp"

namespace kr::testserver {

namespace {

std::uint32_t numberOf(const kw::data::Systems& systems, const char* name, std::uint8_t side) {
    const kw::data::Systems::Message* m = systems.findMessage(name);
    return m && m->side == side ? m->number : 0;
}

} // namespace

bool serveDataPack(const std::string& path, WorldRole& world, WorldGame* game, std::string& error) {
    kw::data::Pack pack;
    if (!pack.open(path, error, false)) return false;
    kw::data::Systems systems;
    if (!pack.systems.empty() && !systems.parse(pack.systems, error)) {
        error = path + ": " + error;
        return false;
    }
    world.knobs.dataId = pack.digest;
    world.knobs.systemsId = systems.identity();
    if (!game) return true;
    using S = kw::data::Systems;
    const std::uint32_t ask = numberOf(systems, "Ask", S::Client);
    const std::uint32_t answer = numberOf(systems, "Answer", S::Server);
    if (ask != 0 && answer != 0) game->echoSystem(ask, answer);
    game->manaMessage = numberOf(systems, "Mana", S::Server);
    return true;
}

} // namespace kr::testserver
