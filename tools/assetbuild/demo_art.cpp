// Putting the demo art together: every object type in id order with its
// sheet, and writing the sheets and the description as files.
#include "tools/assetbuild/demo_art.hpp"

#include <filesystem>
#include <fstream>

namespace kr::assetbuild {

namespace demo {

// Gathers the demo art in memory and hands it on, either as a picture source or as files.
// makeDemoArt runs the drawing functions, which obtain entries from make and pass them back with a
// finished sheet to keep; the sheet name keep builds is the key that later finds the picture
// again.
ObjectEntry Art::make(assets::ObjectKind kind, std::uint32_t id, const char* name,
                      std::uint32_t flags) {
    ObjectEntry s;
    s.kind = kind;
    s.id = id;
    s.name = name;
    s.info.flags = flags;
    return s;
}

void Art::keep(ObjectEntry entry, Image&& sheet) {
    std::string file = entry.name;
    for (char& ch : file)
        if (ch == ' ') ch = '-';
    // The stored name keeps its spaces; "wall corner", id 124, ends in "/124-wall-corner.png".
    entry.sheet =
        std::string(kindName(entry.kind)) + "/" + std::to_string(entry.id) + "-" + file + ".png";
    out_.sheets[entry.sheet] = std::move(sheet);
    out_.description.objects.push_back(std::move(entry));
}

} // namespace demo

DemoArt makeDemoArt() {
    DemoArt art;
    demo::Art a(art);
    demo::addGrounds(a);
    demo::addBuildings(a);
    demo::addThings(a);
    demo::addCreatures(a);
    demo::addEffects(a);
    demo::addMissiles(a);
    return art;
}

// The source holds a reference, so the art must outlive it.
PictureSource sheetsOf(const DemoArt& art) {
    return [&art](const std::string& sheet, Image& out, std::string& error) {
        auto it = art.sheets.find(sheet);
        if (it == art.sheets.end()) return error = "no sheet " + sheet, false;
        out = it->second;
        return true;
    };
}

bool writeDemoArt(const DemoArt& art, const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& [name, image] : art.sheets) {
        const fs::path path = fs::path(folder) / name;
        // An existing folder is no error. These calls also create the folder that objects.json is
        // written to below.
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            return error = "cannot make " + path.parent_path().string() + ": " + ec.message(),
                   false;
        if (!writePng(path.string(), image, error)) return false;
    }
    const std::string text = writeDescription(art.description);
    std::ofstream out(fs::path(folder) / "objects.json", std::ios::binary);
    // Flushing here brings out write errors that buffering would otherwise hide until the
    // destructor.
    if (!(out << text) || !out.flush())
        return error = "cannot write " + folder + "/objects.json", false;
    return true;
}

} // namespace kr::assetbuild
