// Codec throughput in MB/s of plain bytes, beside the nearest peers on the
// same inputs: the LZ codec beside liblz4 (default compressor), the range
// decoder beside liblzma's raw LZMA1 decoder (preset 6). Inputs are real
// files of this machine (at most 4 MiB each), made inputs of 1 MiB, and all
// of them joined.
#include "base/lz.hpp"
#include "base/range.hpp"
#include "tests/base/packs/samples.hpp"
#include "tools/packer/lib/range_encoder.hpp"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lzma.h>

namespace {

using kw::Bytes;

const std::vector<kwtest::Sample>& samples() {
    // Built on the first call and kept until the program ends. The registered benchmarks hold
    // references to its elements, so the vector must not change after this.
    static const std::vector<kwtest::Sample> all = [] {
        auto s = kwtest::machineFiles(4 << 20);
        for (auto& m : kwtest::madeInputs(1 << 20))
            if (m.name != "zeros") s.push_back(std::move(m));
        // Every input one after the other: one figure for the whole set.
        kwtest::Sample joined{"all joined", {}};
        // The joined sample is gathered first and appended only after the loop, because a
        // push_back while iterating could reallocate `s` under the iterator.
        for (const auto& one : s)
            joined.bytes.insert(joined.bytes.end(), one.bytes.begin(), one.bytes.end());
        s.push_back(std::move(joined));
        return s;
    }();
    return all;
}

void reportBytes(benchmark::State& state, std::size_t plain, std::size_t packed) {
    // Both directions are rated by plain bytes, which keeps compressors and decoders comparable
    // whatever their packed sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
    // Packed over plain, so smaller is better: 1 MiB packed into 256 KiB gives 0.25.
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(plain);
}

void LzCompress(benchmark::State& state, const Bytes& in) {
    std::size_t packed = 0;
    for (auto _ : state) {
        // The output is a new buffer each round, so its allocation counts towards the compressor's
        // time.
        Bytes out = kw::lzCompress(in);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), packed);
}

void LzDecompress(benchmark::State& state, const Bytes& in) {
    // Packing happens once, outside the timing. `out` lives across rounds, so the decoder is
    // handed the same object again each time.
    Bytes packed = kw::lzCompress(in), out;
    for (auto _ : state) {
        if (!kw::lzDecompress(packed, out, in.size())) state.SkipWithError("lz decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), packed.size());
}

void Lz4Compress(benchmark::State& state, const Bytes& in) {
    // LZ4_compressBound gives the worst-case size, so the compressor cannot run out of room. LZ4
    // takes its sizes as int, which limits an input to a little under 2 GiB.
    std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    int packed = 0;
    for (auto _ : state) {
        packed = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), out.data(),
                                      static_cast<int>(in.size()), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), static_cast<std::size_t>(packed));
}

void Lz4Decompress(benchmark::State& state, const Bytes& in) {
    std::vector<char> packed(
        static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    // `size` is the length actually packed; the decoder needs exactly that, not the length of the
    // larger buffer.
    int size = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), packed.data(),
                                    static_cast<int>(in.size()), static_cast<int>(packed.size()));
    // Sized once, as the LZ decoder sizes its output once per call.
    Bytes out(in.size());
    for (auto _ : state) {
        int n = LZ4_decompress_safe(packed.data(), reinterpret_cast<char*>(out.data()), size,
                                    static_cast<int>(out.size()));
        // LZ4_decompress_safe answers the number of bytes decoded, or a negative value for bad
        // input, so this one comparison catches both errors and short output.
        if (n != static_cast<int>(in.size())) state.SkipWithError("lz4 decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), static_cast<std::size_t>(size));
}

void RangeDecompress(benchmark::State& state, const Bytes& in) {
    // The compressor comes from the packer's library and runs once before the loop; only the range
    // decoder is measured.
    Bytes packed = kw::packer::rangeCompress(in), out;
    for (auto _ : state) {
        if (!kw::rangeDecompress(packed, out, in.size()))
            state.SkipWithError("range decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), packed.size());
}

void LzmaRawDecode(benchmark::State& state, const Bytes& in) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // The entry with LZMA_VLI_UNKNOWN ends the filter chain. Raw LZMA data carries no header
    // describing its filters, so the decoder must be given the same chain, and `options` has to
    // outlive both calls because the chain points at it.
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for data that does not shrink: half as much again plus 1024 bytes, so 1048576 bytes of
    // input get a buffer of 1573888.
    Bytes packed(in.size() + in.size() / 2 + 1024);
    // liblzma uses this as the write position in the output: it must start at zero, and after
    // encoding it is the packed length.
    std::size_t packedSize = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), packed.data(), &packedSize,
                               packed.size()) != LZMA_OK) {
        state.SkipWithError("lzma encode failed");
        return;
    }
    // The buffer is 16 bytes longer than the plain data, so the decoded length is judged by
    // `outPos`, not by the buffer being full.
    Bytes out(in.size() + 16);
    for (auto _ : state) {
        // The decoder advances both positions, so each round has to start them at zero again.
        std::size_t inPos = 0, outPos = 0;
        lzma_ret r = lzma_raw_buffer_decode(filters, nullptr, packed.data(), &inPos, packedSize,
                                            out.data(), &outPos, out.size());
        if (r != LZMA_OK || outPos != in.size()) state.SkipWithError("lzma decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    reportBytes(state, in.size(), packedSize);
}

void registerAll() {
    using Fn = void (*)(benchmark::State&, const Bytes&);
    // Each codec stands beside its peer, and registration follows this order, so the pairs come
    // out next to each other in the report.
    const std::pair<const char*, Fn> codecs[] = {
        {"LzDecompress", LzDecompress},       {"Lz4Decompress", Lz4Decompress},
        {"LzCompress", LzCompress},           {"Lz4Compress", Lz4Compress},
        {"RangeDecompress", RangeDecompress}, {"LzmaRawDecode", LzmaRawDecode},
    };
    // The sample is captured by reference, which holds because samples() returns a static vector.
    // The function pointer is copied into the closure, since the binding it comes from ends with
    // the loop's pass.
    for (const auto& s : samples())
        for (const auto& [name, fn] : codecs)
            benchmark::RegisterBenchmark((std::string(name) + "/" + s.name).c_str(),
                                         [fn = fn, &s](benchmark::State& st) { fn(st, s.bytes); })
                ->MinTime(0.2)
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Registration has to come before the run, which only sees benchmarks already known to the
    // library.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
