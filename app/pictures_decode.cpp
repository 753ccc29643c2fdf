// Decoding the four web-picture formats into RGBA through their libraries.
// Each reader takes the size from the header first and refuses it before
// allocating pixels; library errors end the read with false, never a crash.
#include "app/pictures.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace kr::app {
namespace {

// Takes 64-bit unsigned sides, so an int that was negative arrives as a huge number and is refused
// like any side above the limit. Callers rely on this check before they cast sides to int or call
// allocate.
bool sizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && height >= 1 && width <= sourceSideLimit && height <= sourceSideLimit;
}

void allocate(Rgba& out, int width, int height) {
    out.width = width;
    out.height = height;
    // The zero fill matters to the GIF reader: a pixel it never writes stays fully transparent.
    // The product is formed in size_t, since int could overflow for other limits.
    out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

bool startsWith(kw::ByteView bytes, std::size_t at, std::string_view magic) {
    // The length test comes first, so memcmp is not reached when the bytes end before the magic
    // does.
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

bool decodePng(kw::ByteView bytes, Rgba& out) {
    png_image image;
    // libpng needs the whole struct zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // No png_image_free is needed on this path, because libpng releases its own state when the
    // call fails.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    if (!sizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // Set between the two read calls: libpng then converts grey, palette or 16-bit sources to
    // 8-bit RGBA, four bytes a pixel as allocate reserves.
    image.format = PNG_FORMAT_RGBA;
    allocate(out, static_cast<int>(image.width), static_cast<int>(image.height));
    // A row stride of 0 means tightly packed rows, which is the layout of Rgba.
    const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

struct JpegError {
    // Must stay the first member: jpegFail gets a pointer to this manager and casts it back to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
    // libjpeg does not expect error_exit to return, so control jumps to the setjmp in decodeJpeg,
    // which cleans up and returns false.
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces the library's handler for warnings and traces, which would print to standard error.
void jpegQuiet(j_common_ptr, int) {}

// The largest power-of-two reduction (to 1/8) that keeps the centre crop of
// a width x height source at least twice the hinted size, so that the area
// average still has some samples to work with (the reduced transform alone
// drifts from a true box average).
unsigned jpegReduction(std::uint64_t width, std::uint64_t height, DecodeHint hint) {
    if (hint.width < 1 || hint.height < 1) return 1;
    const std::uint64_t w = static_cast<std::uint64_t>(hint.width);
    const std::uint64_t h = static_cast<std::uint64_t>(hint.height);
    // The crop keeps the full shorter direction and cuts the other. A 4000x3000 source with a
    // 400x400 hint compares 1,600,000 with 1,200,000, so the source is too wide and the crop
    // becomes 3000x3000.
    const std::uint64_t cropW = width * h > height * w ? height * w / h : width;
    const std::uint64_t cropH = width * h > height * w ? height : width * h / w;
    unsigned reduction = 1;
    // Each turn tests the next halving before taking it. For that 3000x3000 crop and a 400x400
    // hint, 1500 >= 800 allows 2, but 750 >= 800 fails, so the result is 2.
    while (reduction < 8 && cropW / (reduction * 2) >= w * 2 && cropH / (reduction * 2) >= h * 2)
        reduction *= 2;
    return reduction;
}

// Only trivially destructible locals live here, since a library error
// leaves by longjmp; the pixels belong to the caller.
bool decodeJpeg(kw::ByteView bytes, Rgba& out, DecodeHint hint) {
    jpeg_decompress_struct info;
    JpegError error;
    // Fills in all the default handlers, so the two overrides have to come after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    // Returns 0 when first passed and 1 when jpegFail jumps back, so this branch is the shared
    // exit for every library error below.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // The library reads straight from the caller's bytes, which must stay alive until decoding
    // ends.
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !sizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Output settings go between the header, which sets their defaults, and the start of
    // decompression. This libjpeg-turbo format also fills the alpha byte with 255.
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = jpegReduction(info.image_width, info.image_height, hint);
    jpeg_start_decompress(&info);
    // The scaled size is known only after the start and is rounded up: a width of 3001 at 1/8
    // gives 376.
    allocate(out, static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    const std::size_t stride = static_cast<std::size_t>(out.width) * 4;
    // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out again
    // for each row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decodeWebp(kw::ByteView bytes, Rgba& out) {
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height) || !sizeAllowed(width, height))
        return false;
    allocate(out, width, height);
    return WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(),
                              width * 4) != nullptr;
}

struct GifSource {
    kw::ByteView bytes;
    std::size_t at = 0;
};

int gifRead(GifFileType* file, GifByteType* into, int length) {
    auto* source = static_cast<GifSource*>(file->UserData);
    // Cannot wrap below zero, since `at` grows by no more than what is left.
    const std::size_t left = source->bytes.size() - source->at;
    // Near the end fewer bytes than asked are copied, and the short count tells giflib that the
    // data ran out.
    const std::size_t take = std::min(left, static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(into, source->bytes.data() + source->at, take);
    source->at += take;
    return static_cast<int>(take);
}

// The transparent colour index of a graphics control block, or -1.
int gifTransparency(const GifByteType* block) {
    // Byte 0 is the block's length, bit 0 of byte 1 says whether a transparent colour is given,
    // and byte 4 is its index.
    return block[0] >= 4 && (block[1] & 1) ? block[4] : -1;
}

// Reads the first frame's indices onto the canvas; interlaced frames come
// in four passes.
bool readGifFrame(GifFileType* gif, Rgba& out, int transparent) {
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& frame = gif->Image;
    // The pixel writes below have no bounds check of their own, so a frame reaching outside the
    // canvas is refused here. The sums are 64-bit so that they cannot overflow.
    if (frame.Width < 1 || frame.Height < 1 || frame.Left < 0 || frame.Top < 0 ||
        static_cast<std::int64_t>(frame.Left) + frame.Width > out.width ||
        static_cast<std::int64_t>(frame.Top) + frame.Height > out.height)
        return false;
    // The frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours) return false;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // For an interlaced frame of 10 rows the passes give rows 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9: each row once.
    static constexpr int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? passStart[pass] : 0;
        const int step = frame.Interlace ? passStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
            std::uint8_t* to =
                out.pixels.data() +
                (static_cast<std::size_t>(frame.Top + row) * out.width + frame.Left) * 4;
            for (int k = 0; k < frame.Width; ++k, to += 4) {
                const int index = line[static_cast<std::size_t>(k)];
                // Skipped pixels keep the zeros from allocate. A `transparent` of -1 matches no
                // index, and an index beyond the colour table is never looked up.
                if (index == transparent || index >= colours->ColorCount) continue;
                const GifColorType& c = colours->Colors[index];
                to[0] = c.Red, to[1] = c.Green, to[2] = c.Blue, to[3] = 255;
            }
        }
    }
    return true;
}

bool readGif(GifFileType* gif, Rgba& out) {
    if (!sizeAllowed(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                     static_cast<std::uint64_t>(std::max(gif->SHeight, 0))))
        return false;
    allocate(out, gif->SWidth, gif->SHeight);
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
        // Ends at the first image, using the transparency from the last graphics control block
        // before it.
        if (record == IMAGE_DESC_RECORD_TYPE) return readGifFrame(gif, out, transparent);
        if (record == TERMINATE_RECORD_TYPE) return false;
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block) transparent = gifTransparency(block);
        // An extension's remaining sub-blocks have to be read through before giflib can find the
        // next record.
        while (block)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
}

bool decodeGif(kw::ByteView bytes, Rgba& out) {
    GifSource source{bytes};
    int error = 0;
    // Opening already reads the screen descriptor, so readGif can check the canvas size at once.
    // `source` must outlive the handle, whose callback reads through it.
    GifFileType* gif = DGifOpen(&source, gifRead, &error);
    if (!gif) return false;
    const bool ok = readGif(gif, out);
    DGifCloseFile(gif, &error);
    return ok;
}

} // namespace

bool decodeImage(kw::ByteView bytes, Rgba& out, DecodeHint hint) {
    bool ok = false;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"))
        ok = decodePng(bytes, out);
    else if (startsWith(bytes, 0, "\xFF\xD8\xFF"))
        ok = decodeJpeg(bytes, out, hint);
    else if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        ok = decodeWebp(bytes, out);
    else if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a"))
        ok = decodeGif(bytes, out);
    // A reader may fail after allocating or filling part of the picture; the reset keeps a partial
    // one from the caller.
    if (!ok) out = Rgba{};
    return ok;
}

} // namespace kr::app
