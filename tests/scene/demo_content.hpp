// The demo game's art and world, built by their own builders into a folder
// of the build tree: the asset pack and the world and creature files.
#pragma once

#include <string>

namespace scenetest {

struct DemoContent {
    std::string pack, map, creatures;
};

// Builds the demo asset pack and world under `folder` (made when missing);
// the world's readable source is read from the source tree (KW_SOURCE_DIR,
// else the tree this file was built from).
bool buildDemoContent(const std::string& folder, DemoContent& out, std::string& error);

} // namespace scenetest
