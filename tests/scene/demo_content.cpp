// Building the demo content for the scene's frames and benchmarks.
#include "tests/scene/demo_content.hpp"

#include "tools/assetbuild/asset_pack.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/worldbuild/lib/demo_world.hpp"

#include <cstdlib>
#include <filesystem>

namespace scenetest {

// Stops at the first builder that fails and returns false with that builder's error, so out may
// then hold only the pack path. A folder that can't be made throws instead.
bool buildDemoContent(const std::string& folder, DemoContent& out, std::string& error) {
    std::filesystem::create_directories(folder);
    const kr::assetbuild::DemoArt art = kr::assetbuild::makeDemoArt();
    kr::assetbuild::AssetSet set;
    if (!kr::assetbuild::buildAssets(art.description, kr::assetbuild::sheetsOf(art), set, error))
        return false;
    out.pack = folder + "/demo.pack";
    if (!kr::assetbuild::writeAssetPack(set, out.pack, {}, error)) return false;
    // The environment is read at run time and wins over the path compiled in.
    const char* source = std::getenv("KW_SOURCE_DIR");
    const std::string root = source ? source : KR_SCENE_SOURCE_DIR;
    if (!kr::worldbuild::writeDemoWorld(root + "/content/demo/world/demo.txt", folder, "demo",
                                        error))
        return false;
    // The map and creature paths are set only once the world is written; their names must match
    // the "demo" passed to writeDemoWorld.
    out.map = folder + "/demo.kwmp";
    out.creatures = folder + "/demo.creatures";
    return true;
}

} // namespace scenetest
