// krpicbuild: writes the PNG pictures a manifest lists as "image/" + name +
// "/" + percent KRIM entries of a pack, after the entries of any packs given
// with --merge (a core pack holds the fonts and the pictures).
//   krpicbuild --out core.pack [--merge fonts.pack ...] pictures.txt
// The same files and arguments always give the same pack.
#include "base/mapped_file.hpp"
#include "tools/packer/lib/pack_writer.hpp"
#include "tools/picbuild/lib/picture_builder.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a picture pack from the command line: it copies the entries of the merged packs, then
// encodes each manifest picture and adds it under its image name. All steps share one PackWriter
// and one error string, and the first failure ends the work. The output file is written only after
// every entry has been added. Wrong arguments exit with 2, other failures with 1.
int usage() {
    std::fputs("usage: krpicbuild --out PACK [--merge PACK ...] MANIFEST\n", stderr);
    return 2;
}

bool mergePack(const std::string& path, kw::packer::PackWriter& out, std::string& error) {
    kw::PackReader in;
    if (!in.open(path)) {
        error = "cannot open the pack " + path;
        return false;
    }
    kw::Bytes bytes;
    // Entries keep their order, name and kind; the bytes buffer is reused from one to the next.
    for (const kw::PackEntry& e : in.entries) {
        if (!in.readEntry(e, bytes)) {
            error = "cannot read " + e.name + " of " + path;
            return false;
        }
        if (!out.add(e.name, e.kind, bytes, {}, error)) return false;
    }
    return true;
}

bool addPictures(const std::string& manifest, kw::packer::PackWriter& out, std::string& error) {
    kw::MappedFile file;
    if (!file.open(manifest)) {
        error = "cannot read the manifest " + manifest;
        return false;
    }
    std::vector<kr::picbuild::ManifestEntry> entries;
    if (!kr::picbuild::parseManifest(kw::asText(file.bytes()), entries, error)) return false;
    const auto slash = manifest.rfind('/');
    // Keeps the slash, so "pics/list.txt" gives "pics/" and a bare file name gives an empty
    // prefix.
    const std::string folder = slash == std::string::npos ? "" : manifest.substr(0, slash + 1);
    for (const auto& e : entries) {
        kr::picbuild::Picture picture;
        kw::Bytes krim;
        const std::string name = "image/" + e.name + "/" + std::to_string(e.percent);
        // A path starting with "/" is used as it stands; others are joined to the manifest's
        // folder.
        if (!kr::assetbuild::readPng(e.file[0] == '/' ? e.file : folder + e.file, picture, error))
            return false;
        if (!kr::picbuild::encodeImage(picture, e.margins, krim, error)) {
            // The encoder's message does not say which picture failed, so the entry name is put in
            // front.
            error = name + ": " + error;
            return false;
        }
        if (!out.add(name, 0, krim, {}, error)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, manifest;
    std::vector<std::string> merged;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option without a value after it falls through to usage, as does a second manifest. A
        // repeated --out replaces the earlier one, while each --merge adds a pack.
        if ((a == "--out" || a == "--merge") && i + 1 < argc)
            (a == "--out" ? out : merged.emplace_back()) = argv[++i];
        else if (manifest.empty() && !a.starts_with("--"))
            manifest = a;
        else
            return usage();
    }
    if (out.empty() || manifest.empty()) return usage();
    kw::packer::PackWriter pack;
    std::string error;
    bool ok = true;
    // Once ok is false the remaining packs are not opened, so error keeps the first message.
    for (const std::string& m : merged) ok = ok && mergePack(m, pack, error);
    ok = ok && addPictures(manifest, pack, error) && pack.write(out, false, error);
    if (!ok) std::fprintf(stderr, "krpicbuild: %s\n", error.c_str());
    return ok ? 0 : 1;
}
