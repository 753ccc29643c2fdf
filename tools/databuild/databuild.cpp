// databuild: builds game-system definitions, data tables and data packs from
// their text sources. Errors go to standard error as "databuild: " and the
// message (source errors name file and line); the exit code is 1 on failure.
#include "tools/databuild/lib/databuild.hpp"

#include "base/replace_file.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Command line front end of the data builder. main checks the argument shape, then hands over to
// buildOne for a single definition or table source, or to buildPack for a folder. Both stop at the
// first failing step and leave the reason in one error string, which main prints. Output is
// written as the last step, after the build has succeeded.
const char usage[] =
    "usage: databuild systems SOURCE OUT   definitions (KWMS) from a definition source\n"
    "       databuild table SOURCE OUT     a data table (KRDT) from a table source\n"
    "       databuild pack FOLDER OUT [--key FILE]\n"
    "                                      a data pack of FOLDER/systems.txt and "
    "FOLDER/data/*.txt,\n"
    "                                      sealed under the pack key in FILE when given\n";

bool readFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
    return true;
}

bool buildOne(const std::string& what, const std::string& source, const std::string& out,
              std::string& error) {
    std::string text;
    kw::Bytes bytes;
    if (!readFile(source, text, error)) return false;
    bool ok = what == "systems" ? kw::databuild::buildSystems(source, text, bytes, error)
                                : kw::databuild::buildTable(source, text, bytes, error);
    // The short circuit keeps a failed build from touching the existing output file.
    return ok && kw::replaceFile(out, bytes, error);
}

bool buildPack(const std::string& folder, const std::string& out, const char* keyFile,
               std::string& error) {
    kw::packer::PackWriter pack;
    kw::packer::EntryOptions options;
    if (keyFile) {
        std::string text;
        kw::Key32 key;
        if (!readFile(keyFile, text, error)) return false;
        // The key is read and parsed before any source is built, so a bad key file ends the run
        // early.
        if (!kw::parsePackKey(kw::asBytes(text), key)) {
            error = std::string(keyFile) + ": not a pack key";
            return false;
        }
        pack.setKey(key);
        // Setting the key on the pack goes together with this flag, which buildFolder passes along
        // with each entry it adds.
        options.seal = true;
    }
    return kw::databuild::buildFolder(folder, pack, options, error) &&
           pack.write(out, false, error);
}

} // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    // The count is tested first so that argv[4] and argv[5] exist when they are used. "pack FOLDER
    // OUT --key FILE" makes argc 6, and a --key without its file makes 5 and ends in the usage
    // text.
    bool keyed = argc == 6 && std::string(argv[4]) == "--key";
    bool pack = what == "pack" && (argc == 4 || keyed);
    if (!pack && (argc != 4 || (what != "systems" && what != "table"))) {
        std::fputs(usage, stderr);
        // Wrong usage exits with 2, apart from the 1 of a failed build.
        return 2;
    }
    std::string error;
    bool ok = pack ? buildPack(argv[2], argv[3], keyed ? argv[5] : nullptr, error)
                   : buildOne(what, argv[2], argv[3], error);
    if (!ok) {
        std::fprintf(stderr, "databuild: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
