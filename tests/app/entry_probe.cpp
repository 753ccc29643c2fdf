// The program entry with runs that only record what reached them: each run
// appends one line to the file named by KR_PROBE_RECORD (its kind, the
// process id, the options the entry chose and what of the password its
// environment block still shows, tab-separated), writes a line to each
// standard stream, and asks for one relaunch when KR_PROBE_RELAUNCH is set
// and the record was empty.
#include "app/entry.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

using namespace kr::app;

namespace {

class ProbeRuns final : public Runs {
  public:
    ExitCode robot(Arguments& args) override {
        record("robot", args);
        return ExitCode::Success;
    }
    RunResult windowed(Arguments& args) override {
        const bool first = record("windowed", args);
        const bool again = first && std::getenv("KR_PROBE_RELAUNCH");
        return {ExitCode::Success, again ? Afterwards::Relaunch : Afterwards::Exit};
    }

  private:
    // "name," and "password," for what /proc/self/environ holds of them.
    static std::string environHolds(std::string_view password) {
        std::ostringstream block;
        block << std::ifstream("/proc/self/environ", std::ios::binary).rdbuf();
        const std::string text = block.str();
        std::string found;
        if (text.find("DODAVADI_PASSWORD") != std::string::npos) found += "name,";
        if (!password.empty() && text.find(password) != std::string::npos) found += "password,";
        return found;
    }
    // True when this was the first line of the record.
    static bool record(const char* kind, const Arguments& a) {
        std::printf("probe: standard output\n");
        std::fprintf(stderr, "probe: standard error\n");
        const char* path = std::getenv("KR_PROBE_RECORD");
        if (!path) return false;
        std::ostringstream existing;
        existing << std::ifstream(path).rdbuf();
        std::string modules;
        for (const std::string& m : a.files.modules) modules += m + ";";
        std::ofstream(path, std::ios::app)
            << kind << "\tpid=" << getpid() << "\ttitle=" << a.interface.title
            << "\tlog=" << a.process.log << "\tui=" << a.files.ui << "\tfirst=" << a.site.firstRun
            << "\tpack=" << a.files.pack << "\tdata=" << a.files.data
            << "\tportal=" << a.online.portal << "\tmodules=" << modules
            << "\tpassword=" << a.online.password.text()
            << "\tenviron=" << environHolds(a.online.password.text()) << "\n";
        return existing.str().empty();
    }
};

} // namespace

int main(int argc, char** argv) {
    ProbeRuns runs;
    return runEntry(argc, argv, runs);
}
