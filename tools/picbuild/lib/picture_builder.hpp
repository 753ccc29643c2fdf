// The picture builder: KRIM entries written from RGBA pictures (read from PNG
// files by the asset builder's reader) and nine-slice margins, and the
// manifest that lists a pack's pictures.
#pragma once

#include "base/bytes.hpp"
#include "tools/assetbuild/image.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::picbuild {

struct Margins {
    std::uint16_t left = 0, top = 0, right = 0, bottom = 0;
};

using Picture = assetbuild::Image;

// A KRIM file; false when the picture is empty, wider or taller than 65535
// pixels, or its margins do not fit.
bool encodeImage(const Picture& picture, const Margins& margins, kw::Bytes& out,
                 std::string& error);

// One manifest line: "name percent file.png [left top right bottom]"; blank
// lines and lines starting with "#" are skipped. Files are relative to the
// manifest's folder.
struct ManifestEntry {
    std::string name;
    int percent = 100;
    std::string file;
    Margins margins;
};

bool parseManifest(std::string_view text, std::vector<ManifestEntry>& out, std::string& error);

} // namespace kr::picbuild
