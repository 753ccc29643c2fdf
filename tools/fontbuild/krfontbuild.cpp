// krfontbuild: renders TrueType faces at the sizes asked into KRFN fonts and
// writes them as "font/" + name + "/" + size entries of a pack.
//   krfontbuild --out core-fonts.pack --font ui=DejaVuSans.ttf:10,12,14 ...
// The same faces and arguments always give the same pack.
#include "tools/fontbuild/lib/font_builder.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns command-line font arguments into a pack of rendered fonts. main collects the output path
// and one FontArg per --font, then addFonts renders and encodes every size of a font and adds it
// as an entry to one shared PackWriter. The pack is written only after all fonts have succeeded,
// so a rendering error touches no file. Bad arguments exit with 2, a failed build with 1.
struct FontArg {
    std::string name, face;
    std::vector<int> sizes;
};

// name=face:size[,size...]
bool parseFontArg(std::string_view arg, FontArg& out) {
    // The first '=' and the last ':' separate the parts, so the face path may hold either
    // character: ui=C:/a.ttf:10,12 gives name ui, face C:/a.ttf and sizes 10 and 12.
    const auto eq = arg.find('='), colon = arg.rfind(':');
    if (eq == 0 || eq == std::string_view::npos || colon == std::string_view::npos || colon < eq)
        return false;
    out.name = arg.substr(0, eq);
    out.face = arg.substr(eq + 1, colon - eq - 1);
    for (std::string_view rest = arg.substr(colon + 1); !rest.empty();) {
        const auto comma = std::min(rest.find(','), rest.size());
        int size = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + comma, size);
        // 12px fails because parsing stops before the end of the item, 10,,12 because the empty
        // item holds no number. A trailing comma passes, as nothing is left to parse.
        if (ec != std::errc() || end != rest.data() + comma) return false;
        out.sizes.push_back(size);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return !out.face.empty() && !out.sizes.empty();
}

int usage() {
    std::fputs("usage: krfontbuild --out PACK --font NAME=FACE.ttf:SIZE[,SIZE...] ...\n", stderr);
    return 2;
}

bool addFonts(const FontArg& f, kw::packer::PackWriter& pack, std::string& error) {
    const std::vector<std::uint32_t> points = kr::fontbuild::defaultCodePoints();
    for (int size : f.sizes) {
        kr::fontbuild::FontImage image;
        if (!kr::fontbuild::renderFont(f.face, size, points, image, error)) return false;
        const std::string name = "font/" + f.name + "/" + std::to_string(size);
        // A size listed twice for one name fails here, because add refuses a name the pack already
        // holds.
        if (!pack.add(name, 0, kr::fontbuild::encodeFont(image), {}, error)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<FontArg> fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Both options need a value, so any argument in last place is a usage error.
        if (i + 1 >= argc) return usage();
        if (a == "--out") {
            out = argv[++i];
        } else if (a == "--font") {
            FontArg f;
            if (!parseFontArg(argv[++i], f)) return usage();
            fonts.push_back(std::move(f));
        } else {
            return usage();
        }
    }
    if (out.empty() || fonts.empty()) return usage();
    kw::packer::PackWriter pack;
    std::string error;
    for (const FontArg& f : fonts)
        if (!addFonts(f, pack, error)) {
            std::fprintf(stderr, "krfontbuild: %s\n", error.c_str());
            return 1;
        }
    if (!pack.write(out, false, error)) {
        std::fprintf(stderr, "krfontbuild: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
