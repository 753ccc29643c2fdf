// The game API over real parts: the test server's world game with a real
// world link, a script host with fixture modules written to a temporary
// folder, the world functions and the game API offered as the application
// offers them. Modules log what they hear through `kr.record(...)`, one JSON
// array per call; `sameJson` compares logs through Python's json module.
#pragma once

#include "base/json.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/world_functions.hpp"
#include "tests/net/game_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace gameapitest {

using kr::script::Call;
using kr::script::Host;
using kr::script::Value;

class Folder {
  public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kr-gameapi-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// Python's json reads both texts; true when they hold equal values.
inline bool sameJson(const std::string& expected, const std::string& actual) {
    Folder f;
    std::ofstream(f.path / "a.json") << expected;
    std::ofstream(f.path / "b.json") << actual;
    std::string command = "python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); "
                          "b=json.load(open(sys.argv[2])); sys.exit(0 if a == b else 1)' " +
                          (f.path / "a.json").string() + " " + (f.path / "b.json").string();
    return std::system(command.c_str()) == 0;
}

struct ApiWorld : GameFixture {
    Folder root;
    Host host;
    std::vector<std::string> reports; // the host's report lines
    std::vector<std::string> log;     // one JSON array per record call
    kr::script::WorldContext context{host, link};
    std::unique_ptr<kr::script::GameApi> api;
    std::size_t sentMark = 0; // frames of the first connection already read

    ApiWorld() {
        host.onMessage = [this](const std::string& l) { reports.push_back(l); };
        host.offer("", "record", [this](Call& c) {
            kw::Plain all = kw::Plain::makeTable();
            for (int i = 1; i <= c.count(); ++i) {
                kw::Plain p;
                std::string error;
                if (!host.engine().toPlain(c.arg(i), p, error)) p = kw::Plain("?" + error);
                all.items.push_back(std::move(p));
            }
            log.push_back(kw::json::write(all));
        });
    }

    // The order of the application: the world functions, then the game API.
    void offer() {
        kr::script::offerWorld(context);
        api = std::make_unique<kr::script::GameApi>(host, &link, nullptr);
        api->offer();
    }

    // Writes and registers a module; "always" modules load at once.
    void module(const std::string& name, const std::string& script, bool inGame = false) {
        std::filesystem::path folder = root.path / "mods" / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "main.lua") << script;
        std::ofstream(folder / "module.kr")
            << "module " << name << (inGame ? " { load: in-game }" : " {}");
        std::string error;
        ASSERT_TRUE(host.addModule(folder.string(), error)) << error;
        if (!inGame) {
            ASSERT_TRUE(host.loadWith(name, error)) << error;
        }
    }

    // Runs a chunk in a module; its error text, empty on success.
    std::string run(const std::string& module, const std::string& chunk) {
        Host::Module* m = host.module(module);
        if (!m) return "no module " + module;
        std::string error;
        if (!host.engine().run(m->environment, chunk, "test", error))
            return error.substr(0, error.find('\n'));
        return "";
    }

    // The whole log as one JSON array.
    std::string logText() const {
        std::string all = "[";
        for (std::size_t i = 0; i < log.size(); ++i) all += (i ? "," : "") + log[i];
        return all + "]";
    }

    // The game's frame: the server answers, the link ticks, notice runs.
    void frame() {
        settleAll();
        api->notice();
    }

    // What the first connection sent since the last call, without the
    // link's own traffic (pongs, chunk needs).
    std::vector<std::string> sent() {
        settleAll();
        std::vector<std::string> out;
        if (server.connections().empty()) return out;
        const auto& frames = server.connections()[0]->received();
        for (; sentMark < frames.size(); ++sentMark)
            for (const std::string& l : frames[sentMark].lines)
                if (l.rfind("Pong", 0) != 0 && l.rfind("ChunkNeed", 0) != 0) out.push_back(l);
        return out;
    }
};

} // namespace gameapitest
