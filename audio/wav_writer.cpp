// RIFF WAVE capture: the header written at open with sizes of 0, the samples
// as they come, and the two sizes patched at finish.
#include "audio/wav_writer.hpp"

#include <algorithm>
#include <bit>

namespace kr::audio {

namespace {

void le(std::uint8_t* p, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

WavWriter::~WavWriter() { finish(); }

bool WavWriter::put(const void* bytes, std::size_t size) {
    if (!failed_ && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

//   0 "RIFF"   4 u32 data + 36   8 "WAVEfmt "   16 u32 16   20 u16 1 (PCM)
//  22 u16 channels   24 u32 rate   28 u32 bytes a second   32 u16 bytes a frame
//  34 u16 16 bits    36 "data"     40 u32 data size        44 samples
bool WavWriter::open(const std::string& path, std::uint32_t rate, std::int32_t channels) {
    finish();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    path_ = path;
    channels_ = channels;
    frames_ = 0;
    failed_ = false;
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    le(h + 16, 16, 4);
    le(h + 20, 1, 2);
    le(h + 22, std::uint64_t(channels), 2);
    le(h + 24, rate, 4);
    le(h + 28, std::uint64_t(rate) * std::uint64_t(channels) * 2, 4);
    le(h + 32, std::uint64_t(channels) * 2, 2);
    le(h + 34, 16, 2);
    std::copy_n("data", 4, h + 36);
    le(h + 4, 36, 4);
    return put(h, sizeof h);
}

void WavWriter::write(const std::int16_t* samples, std::uint64_t frames) {
    if (!file_ || frames == 0) return;
    std::size_t count = std::size_t(frames) * std::size_t(channels_);
    if constexpr (std::endian::native == std::endian::little) {
        put(samples, count * 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t b[2];
            le(b, std::uint16_t(samples[i]), 2);
            put(b, 2);
        }
    }
    frames_ += frames;
}

bool WavWriter::finish() {
    if (!file_) return true;
    std::uint64_t bytes = frames_ * std::uint64_t(channels_) * 2;
    std::uint32_t data = std::uint32_t(std::min<std::uint64_t>(bytes, kWavDataCap));
    std::uint8_t size[4];
    if (std::fseek(file_, 4, SEEK_SET) != 0) failed_ = true;
    le(size, std::uint64_t(data) + 36, 4);
    put(size, 4);
    if (std::fseek(file_, 40, SEEK_SET) != 0) failed_ = true;
    le(size, data, 4);
    put(size, 4);
    if (std::fflush(file_) != 0) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

} // namespace kr::audio
