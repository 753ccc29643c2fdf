// Data pack on arbitrary file contents: the bytes go to a file of this
// process and are opened with tables; a refused pack offers nothing, an
// accepted one reads each of its tables' records.
#include "base/data/pack.hpp"
#include "fuzz/seeds/scratch_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The file of this process, in a scratch folder removed when the fuzzer ends.
struct ScratchFile {
    fuzzseeds::ScratchFolder folder{"kr-fuzz-data-pack"};
    std::string path = (folder.path / "data.pack").string();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile file;
    const std::string& path = file.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    kw::data::Pack pack;
    std::string error;
    if (!pack.open(path, error, true)) {
        if (error.empty() || pack.digest != 0 || !pack.systems.empty() ||
            !pack.tableNames().empty())
            std::abort();
        return 0;
    }
    kw::Plain p;
    for (std::string_view name : pack.tableNames()) {
        const kw::data::Table* t = pack.table(name);
        if (!t) std::abort();
        for (std::size_t i = 1; i <= t->count(); ++i) t->at(i, p);
    }
    return 0;
}
