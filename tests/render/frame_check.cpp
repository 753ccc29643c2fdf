// Frame comparison with a tolerance, and PNG output through libpng.
#include "tests/render/frame_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <png.h>

namespace krtest {

// Writes tightly packed RGBA rows; the buffer must hold width * height * 4 bytes. Returns false
// when the file cannot be opened or libpng reports an error.
bool writePng(const std::string& path, int width, int height, const Bytes& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, where setjmp then yields a non-zero value and ok
    // becomes false. It must be set before the writing calls. When info is null the jump is not
    // set up and writing is skipped.
    bool ok = info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, rgba.data() + static_cast<std::size_t>(y) *
                                                 static_cast<std::size_t>(width) * 4);
        png_write_end(png, nullptr);
    }
    // Reached after success and failure alike, so the structures and the file are released on both
    // ways.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

::testing::AssertionResult framesMatch(const std::string& name, int width, int height,
                                       const Bytes& got, const Bytes& want, const Bytes& loose,
                                       int tolerance, double share) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Checked first, because the loop below indexes both frames by the pixel count.
    if (got.size() != pixels * 4 || want.size() != pixels * 4)
        return ::testing::AssertionFailure() << name << ": frame sizes differ";
    std::size_t over = 0, firstBad = pixels;
    int worst = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (!loose.empty() && loose[i]) continue;
        int diff = 0;
        for (int k = 0; k < 4; ++k)
            diff = std::max(diff, std::abs(got[i * 4 + k] - want[i * 4 + k]));
        worst = std::max(worst, diff);
        // The counter is raised only for a pixel beyond the tolerance, and the first such pixel is
        // remembered for the message.
        if (diff > tolerance && over++ == 0) firstBad = i;
    }
    // The share is taken of the whole frame, loose pixels included, and rounded down: 0.01 of 4096
    // pixels allows 40.
    if (over <= static_cast<std::size_t>(share * static_cast<double>(pixels)))
        return ::testing::AssertionSuccess();
    const char* bin = std::getenv("KW_BINARY_DIR");
    std::filesystem::path dir = std::filesystem::path(bin ? bin : ".") / "render-frames";
    std::filesystem::create_directories(dir);
    writePng((dir / (name + "-got.png")).string(), width, height, got);
    writePng((dir / (name + "-want.png")).string(), width, height, want);
    // At least one pixel was over the tolerance here, so firstBad is a real index. Its remainder
    // and quotient by the width give x and y.
    const std::size_t at = firstBad * 4;
    return ::testing::AssertionFailure()
           << name << ": " << over << " pixels differ by more than " << tolerance << " (worst "
           << worst << "); first at (" << firstBad % static_cast<std::size_t>(width) << ", "
           << firstBad / static_cast<std::size_t>(width) << ") got " << int(got[at]) << ","
           << int(got[at + 1]) << "," << int(got[at + 2]) << "," << int(got[at + 3]) << " want "
           << int(want[at]) << "," << int(want[at + 1]) << "," << int(want[at + 2]) << ","
           << int(want[at + 3]) << "; frames written to " << dir.string();
}

} // namespace krtest
