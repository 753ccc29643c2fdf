// assetbuild: the asset builder's command.
//   assetbuild build <objects.json> <pack> [--plain]
//       builds the asset pack from a description and the PNG sheets it names
//       (relative to the description's folder); --plain stores pages
//       uncompressed
//   assetbuild demo <folder>       writes the demo art: PNG sheets and objects.json
//   assetbuild demo-pack <pack> [--plain]   builds the demo asset pack directly
#include "tools/assetbuild/asset_pack.hpp"
#include "tools/assetbuild/demo_art.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

using namespace kr::assetbuild;

int usage() {
    std::fputs("usage: assetbuild build <objects.json> <pack> [--plain]\n"
               "       assetbuild demo <folder>\n"
               "       assetbuild demo-pack <pack> [--plain]\n",
               stderr);
    return 2;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "assetbuild: %s\n", error.c_str());
    return 1;
}

bool readText(const std::string& path, std::string& text, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return error = "cannot open " + path, false;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) error = "cannot read " + path;
    return ok;
}

int writePack(const AssetSet& set, const std::string& path, bool plain) {
    kw::packer::EntryOptions options;
    options.compress = !plain;
    std::string error;
    if (!writeAssetPack(set, path, options, error)) return fail(error);
    std::printf("%s: %zu object types, %zu sprites, %zu pages\n", path.c_str(),
                set.table.objects.size(), set.table.rects.size(), set.pages.size());
    return 0;
}

int build(const std::string& descriptionPath, const std::string& packPath, bool plain) {
    std::string text, error;
    Description d;
    if (!readText(descriptionPath, text, error) || !parseDescription(text, d, error))
        return fail(error);
    const std::string folder = std::filesystem::path(descriptionPath).parent_path().string();
    AssetSet set;
    if (!buildAssets(d, picturesFromFolder(folder), set, error)) return fail(error);
    return writePack(set, packPath, plain);
}

int demoPack(const std::string& packPath, bool plain) {
    const DemoArt art = makeDemoArt();
    AssetSet set;
    std::string error;
    if (!buildAssets(art.description, sheetsOf(art), set, error)) return fail(error);
    return writePack(set, packPath, plain);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    const bool plain = argc == 5 ? std::string_view(argv[4]) == "--plain"
                                 : argc == 4 && std::string_view(argv[3]) == "--plain";
    std::string error;
    if (command == "demo" && argc == 3)
        return writeDemoArt(makeDemoArt(), argv[2], error) ? 0 : fail(error);
    if (command == "build" && (argc == 4 || (argc == 5 && plain)))
        return build(argv[2], argv[3], plain);
    if (command == "demo-pack" && (argc == 3 || (argc == 4 && plain)))
        return demoPack(argv[2], plain);
    return usage();
}
