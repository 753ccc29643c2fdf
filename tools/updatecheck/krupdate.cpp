// krupdate: one updater run over a game folder, printing its progress.
//   krupdate --updates URL --update-key HEX --folder DIR [--ca-file PEM]
// Exit 0 when the folder is current or its update is staged (ready), 1 when
// the run failed, 2 for a wrong command line.
#include "site/http.hpp"
#include "site/updater.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

using kr::net::Updater;

// Fills the updater's settings from the command line, starts one run and polls its phase and byte
// count until it is neither checking nor downloading. The last phase shown decides the exit code.
int usage() {
    std::fputs("usage: krupdate --updates URL --update-key HEX --folder DIR [--ca-file PEM]\n",
               stderr);
    return 2;
}

// The two counters are read one after the other while the run goes on, so done is capped at total:
// 120 of 100 prints as 100/100.
void report(const Updater& u, Updater::Phase p) {
    std::int64_t total = u.total.load(), done = std::min(u.done.load(), total);
    std::printf("update: %s %lld/%lld\n", Updater::phaseName(p), static_cast<long long>(done),
                static_cast<long long>(total));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Updater::Settings settings;
    std::string keyHex, caFile;
    // Arguments come in pairs of option and value; a last option without a value is a wrong
    // command line.
    for (int i = 1; i < argc; i += 2) {
        std::string_view a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[i + 1];
        if (a == "--updates")
            settings.address = value;
        else if (a == "--update-key")
            keyHex = value;
        else if (a == "--folder")
            settings.folder = value;
        else if (a == "--ca-file")
            caFile = value;
        else
            return usage();
    }
    if (settings.address.empty() || settings.folder.empty()) return usage();
    kw::Bytes key = kw::hexDecode(keyHex);
    // Both the text and the decoded bytes are measured, because the copy below writes as many
    // bytes as were decoded.
    if (keyHex.size() != 64 || key.size() != 32) {
        std::fputs("updates: the key is not 64 hexadecimal digits\n", stderr);
        return 2;
    }
    std::copy(key.begin(), key.end(), settings.key.begin());
    kr::net::initHttp();
    kr::net::setCaFile(caFile);
    Updater updater;
    updater.start(settings);
    Updater::Phase shown = Updater::Phase::Idle;
    std::int64_t shownDone = -1;
    for (;;) {
        Updater::Phase p = updater.phase.load();
        std::int64_t d = updater.done.load();
        // A new phase is always printed, a download otherwise only when it enters another 4 MiB
        // block: 4194303 to 4194304 bytes prints, 4194304 to 4194305 does not.
        if (p != shown || (p == Updater::Phase::Downloading && d / 4194304 != shownDone / 4194304))
            report(updater, p), shown = p, shownDone = d;
        // Tested after the report, so the final phase is printed too. Idle also ends the loop,
        // which therefore relies on start() having left that phase when it returns.
        if (p != Updater::Phase::Checking && p != Updater::Phase::Downloading) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    updater.stop();
    if (shown == Updater::Phase::Failed) {
        std::printf("update: failed: %s\n", updater.error().c_str());
        return 1;
    }
    return shown == Updater::Phase::Current || shown == Updater::Phase::Ready ? 0 : 1;
}
