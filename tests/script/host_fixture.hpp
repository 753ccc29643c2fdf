// A small fixture for host tests: a temporary folder of module folders, a
// host whose report lines are kept and whose clock the test moves, and
// helpers that write, register and load modules.
#pragma once

#include "script/host.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kr::script::test {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kr-script-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

inline void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class HostTest : public ::testing::Test {
  protected:
    explicit HostTest(const kw::script::Limits& limits = {}) : host(limits) { wire(); }
    // A host over an interface view that a base named before this one holds.
    explicit HostTest(kr::ui::View& view) : host(view) { wire(); }

    void wire() {
        host.onMessage = [this](const std::string& line) { lines.push_back(line); };
        host.clock = [this] { return clockMs; };
        // advance(ms) moves the clock: a handler that calls it "takes" that long.
        host.offer("", "advance", [this](Call& c) { clockMs += c.number(1, 0); });
        host.offer("", "emit", [this](Call& c) {
            std::vector<Value> args;
            for (int i = 2; i <= c.count(); ++i) args.push_back(c.arg(i));
            host.emit(c.text(1), args);
        });
    }

    // mods/<name>/ with the files given as (file name, contents).
    std::string module(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& files) {
        std::filesystem::path folder = root.path / "mods" / name;
        std::filesystem::create_directories(folder);
        for (const auto& [file, text] : files) writeFile(folder / file, text);
        return folder.string();
    }

    // Writes, registers and loads a module of one main.lua.
    Host::Module& load(const std::string& name, const std::string& script,
                       const std::string& card = {}) {
        std::vector<std::pair<std::string, std::string>> files{{"main.lua", script}};
        if (!card.empty()) files.push_back({"module.kr", card});
        std::string folder = module(name, files);
        std::string error;
        EXPECT_TRUE(host.addModule(folder, error)) << error;
        EXPECT_TRUE(host.loadWith(name, error)) << error;
        Host::Module* m = host.module(name);
        EXPECT_NE(m, nullptr) << name;
        return *m;
    }

    // A global of a module's environment.
    Value global(const std::string& module, const std::string& path) {
        Host::Module* m = host.module(module);
        return m ? host.engine().getPath(m->environment, path) : Value();
    }

    std::string text(const std::string& module, const std::string& path) {
        return global(module, path).text();
    }

    // The first line of each report, the tracebacks left out.
    std::vector<std::string> firstLines() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.substr(0, l.find('\n')));
        return out;
    }

    TempFolder root;
    double clockMs = 1000;
    std::vector<std::string> lines;
    Host host;
};

} // namespace kr::script::test
