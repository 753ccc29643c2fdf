// Sample inputs: files found on the machine and inputs made from fixed seeds.
#include "tests/base/packs/samples.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace kwtest {

namespace {

namespace fs = std::filesystem;

// Collects test inputs from two sources: files of the machine, found by fixed paths and a search
// for pictures, and buffers generated from seeded mt19937 engines. machineFiles reads each path
// through readFile and leaves out what cannot be read, so its result may be shorter than its list
// or even empty. madeInputs calls the generators with fixed seeds and returns its samples in an
// order that the tests index by number.
bool readFile(const fs::path& path, std::size_t maxBytes, kw::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.resize(maxBytes);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(maxBytes));
    // The buffer starts at the maximum and is cut to what was read. A shorter file sets the
    // stream's fail bit, so the count decides and not the stream state.
    out.resize(static_cast<std::size_t>(in.gcount()));
    return !out.empty();
}

// The first few PNG pictures of some size under the folders, by path.
std::vector<fs::path> pictures(std::size_t count) {
    std::vector<fs::path> found;
    for (const char* root : {"/usr/share/pixmaps", "/usr/share/icons", "/usr/share/doc"}) {
        std::error_code ec;
        // A missing root or an error on the way ends the walk of that root only; pictures already
        // found stay.
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() == ".png" && it->is_regular_file(ec) &&
                it->file_size(ec) > 8192)
                found.push_back(it->path());
        }
    }
    // Directory order is unspecified, so sorting has to come before the cut for the same pictures
    // to be chosen each time.
    std::sort(found.begin(), found.end());
    if (found.size() > count) found.resize(count);
    return found;
}

} // namespace

std::vector<Sample> machineFiles(std::size_t maxBytes) {
    std::vector<fs::path> paths = {
        "/proc/self/exe", "/usr/bin/cmake", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
        "/usr/share/common-licenses/GPL-3", "/usr/include/c++/12/bits/stl_algo.h"};
    for (const fs::path& p : pictures(3)) paths.push_back(p);
    std::vector<Sample> out;
    for (const fs::path& p : paths) {
        Sample s{p.string(), {}};
        if (readFile(p, maxBytes, s.bytes)) out.push_back(std::move(s));
    }
    return out;
}

kw::Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    kw::Bytes out(n);
    // Keeps the low 8 bits. The engine's sequence is fixed by the C++ standard, while the
    // library's distributions may differ between implementations.
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

namespace {

// Sprite-like RGBA: transparent background, shapes of a few shaded colours.
kw::Bytes pixels(std::size_t bytes, unsigned seed) {
    std::mt19937 gen(seed);
    // Whole pixels only: 100003 bytes become 100000.
    kw::Bytes out(bytes / 4 * 4, 0);
    std::uint8_t colour[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
        // A colour lasts 23 pixels on average, and a third of the changes go back to transparent.
        if (gen() % 23 == 0) {
            bool clear = gen() % 3 == 0;
            for (int c = 0; c < 3; ++c) colour[c] = clear ? 0 : static_cast<std::uint8_t>(gen());
            colour[3] = clear ? 0 : 255;
        }
        std::uint8_t shade = colour[3] ? static_cast<std::uint8_t>(gen() % 5) : 0;
        // The sum wraps at 256, so 254 with shade 4 becomes 2. Transparent pixels get shade 0 and
        // stay all zero.
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>(colour[c] + shade);
        out[i + 3] = colour[3];
    }
    return out;
}

kw::Bytes words(std::size_t bytes, unsigned seed) {
    static const char* const vocabulary[] = {"the ",   "pack ",   "block ",  "of ",
                                             "entry ", "reader ", "sprite ", "page ",
                                             "and ",   "a ",      "tile ",   "map\n"};
    std::mt19937 gen(seed);
    kw::Bytes out;
    while (out.size() < bytes) {
        std::string_view w = vocabulary[gen() % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    // The last word may overrun the size and is cut here.
    out.resize(bytes);
    return out;
}

} // namespace

std::vector<Sample> madeInputs(std::size_t bytes) {
    std::vector<Sample> out;
    // Tests pick these by position, such as [2] for words, so a new kind belongs at the end.
    out.push_back({"rgba pixels", pixels(bytes, 7)});
    out.push_back({"random", randomBytes(bytes, 11)});
    out.push_back({"words", words(bytes, 13)});
    out.push_back({"zeros", kw::Bytes(bytes, 0)});
    return out;
}

} // namespace kwtest
