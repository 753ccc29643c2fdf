// The demo art: every object type of the demo game drawn by code (grounds
// and their borders, walls and doors, trees, water, stairs and holes between
// floors, stacking items and fluid holders, dressed creatures with addons
// facing four ways, effects and missiles), the same pixels on every run.
#pragma once

#include "tools/assetbuild/asset_builder.hpp"

#include <map>

namespace kr::assetbuild {

struct DemoArt {
    Description description;
    std::map<std::string, Image> sheets; // by the sheet names of the description
};

DemoArt makeDemoArt();

// The sheets of the art as a picture source (no files).
PictureSource sheetsOf(const DemoArt& art);

// Writes every sheet as PNG under the folder and the description beside
// them as "objects.json"; the asset builder reads them back.
bool writeDemoArt(const DemoArt& art, const std::string& folder, std::string& error);

namespace demo {

// Drawing helpers shared by the item and the creature art.
class Art {
  public:
    explicit Art(DemoArt& out) : out_(out) {}
    ObjectEntry make(assets::ObjectKind kind, std::uint32_t id, const char* name,
                     std::uint32_t flags);
    // Stores the sheet under "<kind>/<id>-<name>.png" and the entry.
    void keep(ObjectEntry entry, Image&& sheet);

  private:
    DemoArt& out_;
};

void addGrounds(Art& art);
void addBuildings(Art& art);
void addThings(Art& art);
void addCreatures(Art& art);
void addEffects(Art& art);
void addMissiles(Art& art);

} // namespace demo

} // namespace kr::assetbuild
