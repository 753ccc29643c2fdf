// The IMA/DVI ADPCM arithmetic shared by the decoder and the sound builder's
// encoder: the 89 step sizes, the index changes and one decoding step.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace kr::audio {

inline constexpr std::array<std::int32_t, 89> kImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr std::array<std::int32_t, 8> kImaIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::int32_t kImaMaxIndex = 88;

struct ImaState {
    std::int32_t predictor = 0;
    std::int32_t index = 0;
};

// The signed change a code makes at a step size.
constexpr std::int32_t imaDiff(std::int32_t step, unsigned code) {
    std::int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    return (code & 8) ? -diff : diff;
}

// Applies one 4-bit code and returns the new predictor, the output sample.
constexpr std::int32_t imaStep(ImaState& s, unsigned code) {
    s.predictor = std::clamp(s.predictor + imaDiff(kImaSteps[s.index], code), -32768, 32767);
    s.index = std::clamp(s.index + kImaIndexShift[code & 7], 0, kImaMaxIndex);
    return s.predictor;
}

} // namespace kr::audio
