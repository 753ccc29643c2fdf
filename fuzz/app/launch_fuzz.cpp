// Arbitrary "game.txt" bytes through the launch file's line rules and then
// the launch options parser, as a start without arguments reads them; the
// desktop scale's resource text and the robot's scripted clicks from the
// same bytes.
#include "app/arguments.hpp"
#include "app/game_txt.hpp"
#include "app/robot_run.hpp"
#include "app/window.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = kr::app::parseGameTxt(text, "/game", "/local/{game}");
    args.insert(args.begin(), "dodavadi");
    kr::app::Arguments parsed;
    std::string message;
    kr::app::parseArguments(args, parsed, message);
    kr::app::holdsOption(args, "--updates");
    const std::string resources(text);
    kr::app::desktopScale(resources.c_str(), resources.c_str());
    kr::app::parseClicks(text);
    kr::app::parseClicks(parsed.run.clicks);
    return 0;
}
