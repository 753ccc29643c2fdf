// RIFF WAVE files of 16-bit PCM: the reader takes the first "fmt " and
// "data" chunks (odd chunks padded, unknown ones skipped) and checks every
// size against the bytes there before copying; the writer makes the
// canonical 44-byte form.
#include "audio/sound.hpp"
#include "tools/soundbuild/lib/sound_builder.hpp"

namespace kr::soundbuild {

namespace {

bool refuse(std::string& error, const char* why) {
    error = why;
    return false;
}

} // namespace

//   0 "RIFF" u32 size "WAVE", then chunks: 4-byte id, u32 size, the bytes and a
//   pad byte when the size is odd. "fmt ": u16 format (1 PCM, or 0xFFFE with a
//   PCM sub-format), u16 channels, u32 rate, u32 bytes a second, u16 bytes a
//   frame, u16 bits; "data": the interleaved little-endian samples.
bool readWave(kw::ByteView bytes, Pcm& out, std::string& error) {
    kw::Reader r(bytes);
    if (kw::asText(r.readSpan(4)) != "RIFF") return refuse(error, "not a WAVE file (no RIFF)");
    r.readU32();
    if (kw::asText(r.readSpan(4)) != "WAVE") return refuse(error, "not a WAVE file (no WAVE)");
    bool haveFormat = false;
    std::uint32_t channels = 0;
    while (!r.atEnd()) {
        std::string_view id = kw::asText(r.readSpan(4));
        std::uint64_t size = r.readU32();
        if (r.failed()) return refuse(error, "a chunk is cut short");
        if (size > r.left()) return refuse(error, "a chunk is cut short");
        kw::Reader chunk(r.readSpan(size));
        if (size % 2 && !r.atEnd()) r.skip(1);
        if (id == "fmt ") {
            std::uint32_t format = chunk.readU16();
            channels = chunk.readU16();
            std::uint32_t rate = chunk.readU32();
            chunk.readU32();
            std::uint32_t align = chunk.readU16(), bits = chunk.readU16();
            if (format == 0xFFFE) {
                chunk.skip(8);
                format = chunk.readU16();
            }
            if (chunk.failed()) return refuse(error, "the format chunk is cut short");
            if (format != 1 || bits != 16) return refuse(error, "not 16-bit PCM");
            if (channels < 1 || channels > 2) return refuse(error, "not mono or stereo");
            if (rate != audio::kRate) return refuse(error, "not 48000 Hz");
            if (align != channels * 2) return refuse(error, "a bad frame size");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return refuse(error, "the data comes before the format");
            std::uint64_t count = size / 2 / channels * channels;
            out.channels = std::int32_t(channels);
            out.samples.resize(std::size_t(count));
            for (std::uint64_t i = 0; i < count; ++i)
                out.samples[std::size_t(i)] = std::int16_t(chunk.readU16());
            return true;
        }
    }
    return refuse(error, haveFormat ? "no data chunk" : "no format chunk");
}

kw::Bytes writeWave(const Pcm& pcm) {
    kw::Bytes out;
    std::uint64_t data = pcm.samples.size() * 2;
    std::uint32_t c = std::uint32_t(pcm.channels);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    kw::appendLE(out, data + 36, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    kw::appendLE(out, 16, 4);
    kw::appendLE(out, 1, 2);
    kw::appendLE(out, c, 2);
    kw::appendLE(out, audio::kRate, 4);
    kw::appendLE(out, audio::kRate * c * 2, 4);
    kw::appendLE(out, c * 2, 2);
    kw::appendLE(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    kw::appendLE(out, data, 4);
    for (std::int16_t s : pcm.samples) kw::appendLE(out, std::uint16_t(s), 2);
    return out;
}

} // namespace kr::soundbuild
