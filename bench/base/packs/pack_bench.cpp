// Pack entry reads in MB/s of plain bytes: 4 MiB entries stored as the
// builder stores them (LZ blocks), sealed, and stored plain, beside a plain
// read (pread from the page cache) of the same 4 MiB into a reused buffer.
#include "base/pack.hpp"
#include "base/replace_file.hpp"
#include "tests/base/packs/samples.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// 4194304 bytes; PlainRead sizes its buffer by this, so every input in the fixture has to be
// exactly this long.
constexpr std::size_t kEntry = 4u << 20;

struct Fixture {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    // `packPath` is initialised from this member, so it must stay declared after it.
    std::string folder =
        (std::filesystem::temp_directory_path() / ("kw-pack-bench-" + std::to_string(::getpid())))
            .string();
    std::string packPath = folder + "/bench.pack";
    std::vector<kwtest::Sample> inputs;
    kw::PackReader reader;

    Fixture() {
        std::filesystem::create_directories(folder);
        inputs.push_back({"pixels", kwtest::madeInputs(kEntry)[0].bytes});
        // Takes the first machine file that fills the whole 4 MiB. Where none does, there is no
        // "binary" input, and main registers benchmarks for "pixels" alone.
        for (auto& f : kwtest::machineFiles(kEntry))
            if (f.bytes.size() == kEntry) {
                inputs.push_back({"binary", std::move(f.bytes)});
                break;
            }
        kw::Key32 key;
        // A fixed pattern made for the bench: byte 0 is 0, byte 1 is 3, byte 10 is 30.
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3);
        // The key set here and the one given to the writer must be the same, or the sealed entries
        // could not be read back.
        kw::setPackKey(key);
        kw::packer::PackWriter writer;
        writer.setKey(key);
        std::string error;
        for (const auto& in : inputs) {
            // The three forms of one input differ only in their options. Main rebuilds these names
            // from the input's name and the form, so a suffix changed here has to change there
            // too.
            writer.add(in.name + "/lz", 0, in.bytes, {}, error);
            writer.add(in.name + "/sealed", 0, in.bytes, {true, true}, error);
            writer.add(in.name + "/stored plain", 0, in.bytes, {false, false}, error);
            // The same bytes as a bare file, which PlainRead finds by folder, input name and
            // ".raw".
            std::string raw = folder + "/" + in.name + ".raw";
            kw::replaceFile(raw, in.bytes, error);
        }
        // The pack is written once all entries are added, and opened only after that.
        writer.write(packPath, false, error);
        reader.open(packPath);
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    // Built on first use and destroyed at normal program exit, which is when the temporary folder
    // goes away.
    static Fixture f;
    return f;
}

void ReadEntry(benchmark::State& state, const std::string& name) {
    // The lookup is done once, so the loop times reading the entry and not finding it.
    const kw::PackEntry* e = fixture().reader.find(name);
    if (e == nullptr) return state.SkipWithError("no such entry");
    // Declared outside the loop, so rounds after the first can reuse the buffer, as PlainRead
    // does.
    kw::Bytes out;
    for (auto _ : state) {
        if (!fixture().reader.readEntry(*e, out)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e->size));
}

void PlainRead(benchmark::State& state, const std::string& name) {
    int fd = ::open((fixture().folder + "/" + name + ".raw").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return state.SkipWithError("no raw file");
    kw::Bytes out(kEntry);
    for (auto _ : state) {
        // pread takes its offset as an argument and leaves the file position alone, so every round
        // reads from the start without a seek.
        if (::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntry));
}

} // namespace

int main(int argc, char** argv) {
    // The first fixture() call happens here, so files and pack are ready before any benchmark is
    // timed.
    for (const auto& in : fixture().inputs) {
        for (const char* form : {"lz", "sealed", "stored plain"}) {
            // The closure captures this string by value, because the local is gone by the time the
            // benchmark runs.
            std::string entry = in.name + "/" + form;
            benchmark::RegisterBenchmark(("PackReadEntry/" + entry).c_str(),
                                         [entry](benchmark::State& s) { ReadEntry(s, entry); })
                ->Unit(benchmark::kMillisecond);
        }
        std::string name = in.name;
        benchmark::RegisterBenchmark(("PlainRead/" + name).c_str(), [name](benchmark::State& s) {
            PlainRead(s, name);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
