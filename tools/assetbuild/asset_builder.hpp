// The asset builder: from a description of object types and the sheets their
// sprites are cut from, the object table and the 1024 x 1024 sprite pages of
// an asset pack (entries "objects" and "page/%05u").
#pragma once

#include "base/bytes.hpp"
#include "tools/assetbuild/description.hpp"
#include "tools/assetbuild/image.hpp"

#include <functional>
#include <string>
#include <vector>

namespace kr::assetbuild {

struct AssetSet {
    std::uint32_t version = 3;
    assets::ObjectTable table;
    std::vector<kw::Bytes> pages; // raw RGBA, 4,194,304 bytes each

    kw::Bytes objectsEntry() const;
};

// Gives the picture of a sheet name; false with an error text when it has none.
using PictureSource = std::function<bool(const std::string& sheet, Image& out, std::string& error)>;

// Sheets as PNG files named relative to a folder.
PictureSource picturesFromFolder(const std::string& folder);

// Ids of a kind run from its first id to the largest id given; missing ids
// become blank types (one empty sprite). A sheet holds the sprites of its
// object in sprite order, left to right and top to bottom, in cells of the
// object's box (32 x width x art scale by 32 x height x art scale pixels);
// each cell is cut to its opaque pixels, a transparent cell is an empty
// sprite, and identical cuts share one place on a page.
bool buildAssets(const Description& description, const PictureSource& pictures, AssetSet& out,
                 std::string& error);

} // namespace kr::assetbuild
