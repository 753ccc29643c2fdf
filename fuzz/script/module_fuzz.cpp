// Two modules from arbitrary bytes: the input holds, split at zero bytes, the
// card and the script of module a and of module b. Both are registered,
// started, ticked three times, sent an event and unloaded, under a small
// instruction budget and memory cap.
#include "fuzz/seeds/scratch_folder.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::filesystem::path& folder() {
    static const fuzzseeds::ScratchFolder scratch("kr-fuzz-module");
    return scratch.path;
}

void put(const std::filesystem::path& file, std::string_view text, bool present) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (present) std::ofstream(file, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    for (auto& part : parts) {
        std::size_t cut = input.find('\0');
        part = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    const char* names[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        std::filesystem::path dir = folder() / names[i];
        std::filesystem::create_directories(dir);
        put(dir / "module.kr", parts[2 * i], !parts[2 * i].empty());
        put(dir / "main.lua", parts[2 * i + 1], true);
        put(dir / (std::string(names[i]) + ".lua"), parts[2 * i + 1], true);
    }
    {
        kr::script::Host host(kw::script::Limits{1'000'000, std::size_t(8) << 20, 1'000});
        host.onMessage = [](const std::string&) {};
        std::string error;
        for (const char* name : names) host.addModule((folder() / name).string(), error);
        host.start(error);
        host.enterGame();
        for (int t = 1; t <= 3; ++t) host.tick(t * 0.1);
        host.emit("fuzz", {kw::script::Value("x"), kw::script::Value(1)});
        host.leaveGame();
        for (const char* name : names) host.unloadWithDependents(name);
        if (!host.timingStack().empty()) std::abort();
    }
    return 0;
}
