// The capture file of runs without a device: a canonical 44-byte RIFF WAVE
// header of 16-bit PCM, then the samples. Every write is checked; a failure
// sticks, so finish reports whether the whole file reached the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kr::audio {

// The largest data size a header holds: whole stereo frames whose RIFF size
// (data + 36) still fits in 32 bits. Samples past it are still written.
constexpr std::uint32_t kWavDataCap = 0xFFFFFFD8u;

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Finishes an open file, then creates path with a header of data size 0.
    bool open(const std::string& path, std::uint32_t rate, std::int32_t channels);
    // Appends frames * channels interleaved samples; nothing without a file.
    void write(const std::int16_t* samples, std::uint64_t frames);
    // Writes the sizes into the header and closes; false when any write,
    // the flush or the close failed. True when no file was open.
    bool finish();

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    std::uint64_t frames() const { return frames_; }

  private:
    bool put(const void* bytes, std::size_t size);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::int32_t channels_ = 2;
    std::uint64_t frames_ = 0;
    bool failed_ = false;
};

} // namespace kr::audio
