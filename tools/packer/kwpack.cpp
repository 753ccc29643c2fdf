// kwpack: writes a pack from files, and with --site its update-site forms.
//   kwpack [options] OUT ENTRY...
// Options apply to the entries after them; see usage() below.
#include "base/mapped_file.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a pack from files named on the command line. main walks the arguments once from left to
// right, and Run carries the writer, the current kind and the current options, so an option
// affects only entries that come after it. Entries are read and added as they are met, while the
// output is written after the last argument. The first error ends the run with 1, or 2 for wrong
// usage, before any output is written unless the write itself fails.
int usage() {
    std::fputs("usage: kwpack [options] OUT ENTRY...\n"
               "  NAME=FILE    the file's bytes as the entry NAME\n"
               "  --dir DIR    every file under DIR, named by its path below DIR with '/'\n"
               "  --kind N     kind byte (0 to 255) of the entries that follow, default 0\n"
               "  --seal       seal the entries that follow (needs --key); --no-seal stops\n"
               "  --store      store the entries that follow uncompressed; --compress resumes\n"
               "  --key FILE   the pack key: 32 bytes or 64 hex digits\n"
               "  --site       also write OUT.index and OUT.small for update sites\n",
               stderr);
    return 2;
}

bool readWhole(const std::string& path, kw::Bytes& out, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg the file size; -1 marks a file that did not open or has no
    // size.
    std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
        out.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), size);
    }
    // A file that shrank after it was measured is caught here, since a short read sets the
    // stream's fail state.
    if (size < 0 || !in) return (error = "cannot read " + path, false);
    return true;
}

// error holds the message of the step that returned false; main prints it through failed.
struct Run {
    kw::packer::PackWriter writer;
    kw::packer::EntryOptions options;
    std::uint8_t kind = 0;
    std::string error;

    bool addFile(const std::string& name, const std::string& path) {
        kw::Bytes data;
        return readWhole(path, data, error) && writer.add(name, kind, data, options, error);
    }
    bool addFolder(const std::string& folder) {
        std::vector<fs::path> files;
        std::error_code ec;
        // The error code form reports a missing folder through ec instead of throwing; the loop
        // then ends at once and the test below returns the message.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        if (ec) return (error = "cannot list " + folder + ": " + ec.message(), false);
        // Directory order differs between file systems; sorting makes entry order, and with it the
        // pack, independent of it.
        std::sort(files.begin(), files.end());
        // Names are relative to the folder and use '/': with --dir assets, assets/ui/a.krui
        // becomes the entry ui/a.krui.
        for (const fs::path& p : files)
            if (!addFile(p.lexically_relative(folder).generic_string(), p.string())) return false;
        return true;
    }
    // Must run before the first sealed entry is added, because PackWriter::add refuses to seal
    // without a key. --seal itself may come before --key.
    bool setKey(const std::string& path) {
        kw::MappedFile file;
        kw::Key32 key;
        if (!file.open(path) || !kw::parsePackKey(file.bytes(), key))
            return (error = "the key file " + path + " holds neither 32 bytes nor 64 hex digits",
                    false);
        writer.setKey(key);
        return true;
    }
};

bool parseKind(std::string_view text, std::uint8_t& kind) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number: 7x, -1, 256 and an empty text are all refused, and kind
    // then keeps its value.
    if (ec != std::errc() || end != text.data() + text.size() || v > 255) return false;
    kind = static_cast<std::uint8_t>(v);
    return true;
}

int failed(const Run& run) {
    std::fprintf(stderr, "kwpack: %s\n", run.error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Run run;
    std::string out;
    bool site = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takesValue = a == "--kind" || a == "--key" || a == "--dir";
        if (takesValue && value == nullptr) return usage();
        // Steps over the value, so the loop does not take it for an entry; value still points to
        // it.
        i += takesValue;
        if (a == "--seal" || a == "--no-seal") {
            run.options.seal = a == "--seal";
        } else if (a == "--store" || a == "--compress") {
            run.options.compress = a == "--compress";
        } else if (a == "--site") {
            site = true;
        } else if (a == "--kind") {
            if (!parseKind(value, run.kind)) return usage();
        } else if (a == "--key") {
            if (!run.setKey(value)) return failed(run);
        } else if (a == "--dir") {
            if (!run.addFolder(value)) return failed(run);
        } else if (a.rfind("--", 0) == 0) {
            // Reached by unknown options, so neither OUT nor an entry name can begin with two
            // dashes.
            return usage();
        } else if (out.empty()) {
            out = a;
        } else {
            // Splits at the first '=', so a file name may contain one but an entry name cannot:
            // a=b=c reads the file b=c as entry a.
            std::size_t eq = a.find('=');
            if (eq == std::string::npos) return usage();
            if (!run.addFile(a.substr(0, eq), a.substr(eq + 1))) return failed(run);
        }
    }
    if (out.empty()) return usage();
    if (!run.writer.write(out, site, run.error)) return failed(run);
    std::printf("kwpack: %s: %zu entries, %zu blocks, digest %016llx\n", out.c_str(),
                run.writer.entryCount(), run.writer.blockCount(),
                static_cast<unsigned long long>(run.writer.digest()));
    return 0;
}
