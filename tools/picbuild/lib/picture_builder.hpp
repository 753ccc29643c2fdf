// The picture builder: PNG files decoded to RGBA through libpng (sizes
// checked before decoding), KRIM entries written from pixels and nine-slice
// margins, and the manifest that lists a pack's pictures.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::picbuild {

struct Margins {
    std::uint16_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    kw::Bytes rgba; // width x height x 4, rows from the top
};

// Any PNG (palette, grey, 16-bit, with or without alpha) as 8-bit RGBA;
// pictures wider or taller than 65535 pixels are refused before decoding.
bool readPng(const std::string& path, Picture& out, std::string& error);

// A KRIM file; false when the picture is empty, too large or its margins do
// not fit.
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
