// Encoders of the four web-picture formats over their libraries, for the
// makers of test pictures (fuzz seeds, benchmarks): RGBA, grey or palette
// PNG, colour or grey JPEG, lossy or lossless WebP, and GIF (89a) of a
// palette, plain or interlaced, with an optional transparent index. Each
// gives the encoded bytes, or nothing when the library refuses.
#pragma once

#include "base/bytes.hpp"

#include <cstdio>
#include <cstdlib>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <vector>
#include <webp/encode.h>

namespace krtest {

// `format` is a PNG_FORMAT_ value; a colour-mapped one takes the RGB `colormap`.
inline kw::Bytes encodePng(int width, int height, png_uint_32 format, kw::ByteView pixels,
                           kw::ByteView colormap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width), image.height = static_cast<png_uint_32>(height);
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
    png_alloc_size_t size = 0;
    const void* map = colormap.empty() ? nullptr : colormap.data();
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map)) return {};
    kw::Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, map)) return {};
    out.resize(size);
    return out;
}

// `channels`: 1 grey, 3 RGB.
inline kw::Bytes encodeJpeg(kw::ByteView pixels, int width, int height, int channels, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = channels;
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            &pixels[static_cast<std::size_t>(info.next_scanline) * width * channels]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    kw::Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

enum class WebpKind { Lossy, Lossless };

inline kw::Bytes encodeWebp(kw::ByteView pixels, int width, int height, WebpKind kind) {
    std::uint8_t* out = nullptr;
    const size_t size = kind == WebpKind::Lossless
                            ? WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &out)
                            : WebPEncodeRGBA(pixels.data(), width, height, width * 4, 75, &out);
    kw::Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

inline int gifWrite(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<kw::Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

enum class GifRows { InOrder, Interlaced };

// Eight colours; pixel (x, y) is index (x / 2 + y) % 8; `transparent` below 0: none.
inline kw::Bytes encodeGif(int width, int height, GifRows rows, int transparent) {
    const bool interlaced = rows == GifRows::Interlaced;
    kw::Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, gifWrite, &error);
    if (!file) return {};
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i)
        colours[i] = {static_cast<GifByteType>(i * 36), static_cast<GifByteType>(255 - i * 30),
                      static_cast<GifByteType>(i % 2 ? 200 : 10)};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifSetGifVersion(file, true);
    bool ok = EGifPutScreenDesc(file, width, height, 3, 0, map) == GIF_OK;
    if (ok && transparent >= 0) {
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
        ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(file, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    // Rows in the order the file holds them: by pass when interlaced.
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    static constexpr int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? passStart[pass] : 0; ok && y < height;
             y += interlaced ? passStep[pass] : 1) {
            for (int x = 0; x < width; ++x)
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x / 2 + y) % 8);
            ok = EGifPutLine(file, line.data(), width) == GIF_OK;
        }
    if (EGifCloseFile(file, &error) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    return ok ? out : kw::Bytes{};
}

} // namespace krtest
