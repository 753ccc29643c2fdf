// Fitting a decoded picture to its asked size: the centre crop, the separable
// resampler (area average when shrinking, bilinear when growing, over
// premultiplied alpha) and the rounded corners.
#include "app/pictures.hpp"

#include <algorithm>
#include <cmath>

namespace kr::app {
namespace {

// The taps of one axis, `from` source samples starting at `offset` onto `to`
// samples: output j reads `count[j]` samples from `first[j]`, its weights
// (summing to 1) following those of output j-1 in `weights`.
struct Axis {
    // Indices count from the start of the whole source axis, with the crop offset already added.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `count[j]` weights for output j, in order
};

// Builds the taps once per axis so that each row or column can reuse them. Both `from` and `to`
// must be at least 1.
Axis makeAxis(int offset, int from, int to) {
    Axis axis;
    axis.first.resize(static_cast<std::size_t>(to));
    axis.count.resize(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int j = 0; j < to; ++j) {
        const auto at = static_cast<std::size_t>(j);
        if (scale >= 1.0) {
            // Shrinking weighs each sample by how much of the output's span it covers. From 5 to 2
            // the scale is 2.5: output 0 reads samples 0 to 2 with weights 0.4, 0.4 and 0.2,
            // output 1 reads samples 2 to 4 with 0.2, 0.4 and 0.4.
            const double begin = j * scale, end = begin + scale;
            const int first = static_cast<int>(begin);
            // The limit keeps a rounding error in `end` from reaching past the last sample.
            const int last = std::min(from, static_cast<int>(std::ceil(end)));
            axis.first[at] = offset + first;
            axis.count[at] = last - first;
            for (int i = first; i < last; ++i) {
                const double overlap = std::min(end, i + 1.0) - std::max(begin, double(i));
                axis.weights.push_back(static_cast<float>(overlap / scale));
            }
        } else {
            // Growing lines up pixel centres. From 2 to 4, output 1 has centre 0.25 and weights
            // 0.75 and 0.25; output 3 would lie at 1.25, is held to 1 and reads the last sample
            // alone.
            const double centre = std::clamp((j + 0.5) * scale - 0.5, 0.0, from - 1.0);
            const int low = static_cast<int>(centre);
            const int high = std::min(low + 1, from - 1);
            const auto part = static_cast<float>(centre - low);
            axis.first[at] = offset + low;
            axis.count[at] = high - low + 1;
            if (high == low) {
                axis.weights.push_back(1.0f);
            } else {
                axis.weights.push_back(1.0f - part);
                axis.weights.push_back(part);
            }
        }
    }
    return axis;
}

// Adding half the divisor does the rounding: 7 * 1 / 2 becomes 16 / 4 = 4. The 64-bit operands
// keep products of picture sides from overflowing int.
int roundedShare(std::int64_t a, std::int64_t b, std::int64_t c) {
    // a * b / c rounded to the nearest integer, at least 1.
    return static_cast<int>(std::max<std::int64_t>(1, (a * b * 2 + c) / (c * 2)));
}

} // namespace

// Crops to the asked proportions, resamples across into float rows, then down into bytes. Keeping
// floats between the passes means rounding happens once. All sides must be positive.
void fitPicture(const Rgba& source, int width, int height, Rgba& out) {
    const std::int64_t W = source.width, H = source.height;
    int cropX = 0, cropY = 0, cropW = source.width, cropH = source.height;
    // Cross products compare the proportions without division. A 400 x 200 source for 100 x 100 is
    // too wide, so cropW becomes 200 and cropX 100.
    if (W * height > H * width) {
        cropW = std::min(source.width, roundedShare(H, width, height));
        cropX = static_cast<int>((W - cropW) / 2);
    } else {
        cropH = std::min(source.height, roundedShare(W, height, width));
        cropY = static_cast<int>((H - cropH) / 2);
    }
    const Axis across = makeAxis(cropX, cropW, width);
    const Axis down = makeAxis(cropY, cropH, height);

    // Rows of the crop resampled across, premultiplied, as floats.
    std::vector<float> rows(static_cast<std::size_t>(cropH) * width * 4);
    for (int y = 0; y < cropH; ++y) {
        const std::uint8_t* in =
            source.pixels.data() + static_cast<std::size_t>(cropY + y) * source.width * 4;
        float* to = rows.data() + static_cast<std::size_t>(y) * width * 4;
        // Restarts for each row, since all rows share the same horizontal taps.
        std::size_t w = 0;
        for (int j = 0; j < width; ++j, to += 4) {
            float sum[4] = {};
            for (int t = 0; t < across.count[j]; ++t, ++w) {
                const std::uint8_t* p = in + static_cast<std::size_t>(across.first[j] + t) * 4;
                // Colours are scaled by alpha before averaging, so a transparent pixel's hidden
                // colour does not bleed into its neighbours.
                const float a = p[3] * (1.0f / 255.0f);
                const float f = across.weights[w];
                sum[0] += p[0] * a * f, sum[1] += p[1] * a * f, sum[2] += p[2] * a * f;
                sum[3] += p[3] * f;
            }
            std::copy(sum, sum + 4, to);
        }
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    std::size_t w = 0;
    for (int i = 0; i < height; ++i) {
        std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(i) * width * 4;
        const std::size_t taps = w;
        for (int j = 0; j < width; ++j, to += 4) {
            float sum[4] = {};
            // Each pixel of an output row uses the same vertical taps, so the weight index
            // rewinds; after the last pixel it stands at the next row's weights.
            w = taps;
            for (int t = 0; t < down.count[i]; ++t, ++w) {
                // down.first counts from the top of the source but `rows` starts at the crop,
                // hence the subtraction of cropY.
                const float* p =
                    rows.data() +
                    (static_cast<std::size_t>(down.first[i] - cropY + t) * width + j) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += p[c] * down.weights[w];
            }
            const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
            // Undoes the premultiplication. Opaque red averaged equally with a clear pixel sums to
            // 127.5 in red and alpha, and comes out as red 255 with alpha 128. Zero alpha gives
            // black instead of a division by zero.
            const float unmultiply = alpha > 0.0f ? 255.0f / alpha : 0.0f;
            for (int c = 0; c < 3; ++c)
                to[c] =
                    static_cast<std::uint8_t>(std::clamp(sum[c] * unmultiply + 0.5f, 0.0f, 255.0f));
            to[3] = static_cast<std::uint8_t>(alpha + 0.5f);
        }
    }
}

// Changes alpha alone. The radius is held to half the shorter side so that the corners cannot
// overlap, and zero or less leaves the picture as it was.
void roundCorners(Rgba& picture, int radius) {
    const int c = std::min({radius, picture.width / 2, picture.height / 2});
    if (c <= 0) return;
    const auto outside = [c](int index, int size) {
        const double centre = index + 0.5;
        // Distance from the pixel's centre back to the nearer arc centre, 0 between the two. With
        // c = 4 and size 10, indices 0 and 9 give 3.5 and index 5 gives 0.
        return std::max({c - centre, centre - (size - c), 0.0});
    };
    for (int i = 0; i < picture.height; ++i) {
        const double dy = outside(i, picture.height);
        if (dy <= 0.0) continue;
        for (int k = 0; k < picture.width; ++k) {
            const double dx = outside(k, picture.width);
            if (dx <= 0.0) continue;
            // The half added gives a one-pixel soft edge. With c = 4, distances 1.5 and 3.5 give a
            // cover of about 0.69, turning alpha 255 into 176; the outermost pixel, at 3.5 and
            // 3.5, gets 0.
            const double cover = std::clamp(c - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            std::uint8_t& alpha =
                picture.pixels[(static_cast<std::size_t>(i) * picture.width + k) * 4 + 3];
            alpha = static_cast<std::uint8_t>(alpha * cover);
        }
    }
}

// Clears `pixels` first, so a false return leaves it empty. The asked size is checked before any
// decoding, and success yields width * height * 4 bytes.
bool decodePicture(kw::ByteView bytes, int width, int height, int radius,
                   std::vector<std::uint8_t>& pixels) {
    pixels.clear();
    if (bytes.empty() || width < 1 || height < 1 || width > pictureSideLimit ||
        height > pictureSideLimit)
        return false;
    Rgba source, fitted;
    if (!decodeImage(bytes, source, DecodeHint{width, height})) return false;
    // Runs whatever size the decoder returned, so the result has exactly the asked sides.
    fitPicture(source, width, height, fitted);
    roundCorners(fitted, radius);
    pixels = std::move(fitted.pixels);
    return true;
}

} // namespace kr::app
