// assetbuild: the asset builder's command.
//   assetbuild build <objects.json> <pack> [--plain]
//       builds the asset pack from a description and the PNG sheets it names
//       (relative to the description's folder); --plain stores pages
//       uncompressed
//   assetbuild demo <folder>       writes the demo art: PNG sheets and objects.json
//   assetbuild demo-pictures <folder>
//       writes the demo's interface pictures and their manifest pictures.txt
//   assetbuild demo-pack <pack> [--plain] [--key FILE]
//       builds the demo asset pack directly, sealed under the pack key in FILE
//       (32 bytes or 64 hex digits) when given
#include "base/mapped_file.hpp"
#include "base/pack.hpp"
#include "tools/assetbuild/asset_pack.hpp"
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/demo_pictures.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

using namespace kr::assetbuild;

int usage() {
    std::fputs("usage: assetbuild build <objects.json> <pack> [--plain]\n"
               "       assetbuild demo <folder>\n"
               "       assetbuild demo-pictures <folder>\n"
               "       assetbuild demo-pack <pack> [--plain] [--key FILE]\n",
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

struct PackOptions {
    bool plain = false;  // pages stored uncompressed
    std::string keyFile; // seal under this pack key when not empty
};

int writePack(const AssetSet& set, const std::string& path, const PackOptions& how) {
    kw::packer::EntryOptions options;
    options.compress = !how.plain;
    std::string error;
    kw::Key32 key;
    if (!how.keyFile.empty()) {
        kw::MappedFile file;
        if (!file.open(how.keyFile) || !kw::parsePackKey(file.bytes(), key))
            return fail("the key file " + how.keyFile +
                        " holds neither 32 bytes nor 64 hex digits");
    }
    if (!writeAssetPack(set, path, options, error, how.keyFile.empty() ? nullptr : &key))
        return fail(error);
    std::printf("%s: %zu object types, %zu sprites, %zu pages\n", path.c_str(),
                set.table.objects.size(), set.table.rects.size(), set.pages.size());
    return 0;
}

int build(const std::string& descriptionPath, const std::string& packPath, const PackOptions& how) {
    std::string text, error;
    Description d;
    if (!readText(descriptionPath, text, error) || !parseDescription(text, d, error))
        return fail(error);
    const std::string folder = std::filesystem::path(descriptionPath).parent_path().string();
    AssetSet set;
    if (!buildAssets(d, picturesFromFolder(folder), set, error)) return fail(error);
    return writePack(set, packPath, how);
}

int demoPack(const std::string& packPath, const PackOptions& how) {
    const DemoArt art = makeDemoArt();
    AssetSet set;
    std::string error;
    if (!buildAssets(art.description, sheetsOf(art), set, error)) return fail(error);
    return writePack(set, packPath, how);
}

// The options after a pack path: --plain and --key FILE, in any order.
bool readPackOptions(int argc, char** argv, int from, PackOptions& how) {
    for (int i = from; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--plain")
            how.plain = true;
        else if (a == "--key" && i + 1 < argc)
            how.keyFile = argv[++i];
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    std::string error;
    PackOptions how;
    if (command == "demo" && argc == 3)
        return writeDemoArt(makeDemoArt(), argv[2], error) ? 0 : fail(error);
    if (command == "demo-pictures" && argc == 3)
        return writeDemoPictures(argv[2], error) ? 0 : fail(error);
    if (command == "build" && argc >= 4 && readPackOptions(argc, argv, 4, how))
        return build(argv[2], argv[3], how);
    if (command == "demo-pack" && readPackOptions(argc, argv, 3, how))
        return demoPack(argv[2], how);
    return usage();
}
