// The demo's interface pictures, drawn by code: PNG files at 100 % and 200 %
// and "pictures.txt", the picture builder's manifest for them.
#pragma once

#include <string>

namespace kr::assetbuild {

bool writeDemoPictures(const std::string& folder, std::string& error);

} // namespace kr::assetbuild
