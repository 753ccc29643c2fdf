// The start-up sequence. Each step is one call here, in the order in which
// later steps rely on earlier ones: nothing opens a pack before the key is
// installed, and the log is opened only once its folder exists.
#include "app/entry.hpp"

#include "app/crash_report.hpp"
#include "app/game_txt.hpp"
#include "app/password.hpp"
#include "app/process.hpp"
#include "app/staged_update.hpp"
#include "assets/game_pack.hpp"
#include "base/pack.hpp"

#include <cstdio>
#include <filesystem>

namespace kr::app {
namespace {

bool missing(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return error || status.type() == std::filesystem::file_type::not_found;
}

// A path that is given but not there yet marks the first run of an
// updating game.
bool firstRun(const Arguments& args) {
    for (const std::string* path :
         {&args.files.pack, &args.files.worldmap, &args.files.sounds, &args.files.data})
        if (!path->empty() && missing(*path)) return true;
    return false;
}

void leaveOutUninstalled(Arguments& args) {
    args.files.pack.clear();
    args.files.worldmap.clear();
    args.files.sounds.clear();
    args.online.connect.clear();
    args.online.portal = false;
    if (missing(args.files.data)) args.files.data.clear();
}

// Steps before the options are parsed: the command line, "game.txt" and a
// staged update. True when the program was started again and this process
// is to end.
bool startedAgain(const std::string& program, const std::vector<std::string>& commandLine,
                  std::vector<std::string>& args) {
    const std::string folder = programFolder();
    bool fromFile = false;
    if (commandLine.size() == 1) {
        std::vector<std::string> extra = readGameTxt(folder);
        fromFile = !extra.empty();
        args.insert(args.end(), extra.begin(), extra.end());
    }
    // Also with --updates on the command line: a run told to restart after
    // staging files would otherwise start again unchanged.
    if (!fromFile && !holdsOption(args, "--updates")) return false;
    return applyStagedUpdate(folder) && relaunch(program, commandLine);
}

void prepareStreams(const Arguments& args) {
    for (const std::string* path : {&args.process.log, &args.files.settings, &args.files.cache})
        makeParentFolder(*path);
    if (!args.process.log.empty()) redirectLog(args.process.log);
    if (args.process.crashes.empty()) return;
    const std::string last = readLastCrash(args.process.crashes);
    if (!last.empty()) std::printf("crash: the last time, %s\n", last.c_str());
    installCrashHandler(args.process.crashes, args.interface.title);
}

int refuse(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputs(usageText().c_str(), stderr);
    return int(ExitCode::BadCommandLine);
}

void showFailure(const Arguments& args) {
    if (!args.interface.failText.empty())
        showFailureBox(args.interface.title, args.interface.failText);
}

} // namespace

void prepareGame(Arguments& args) {
    if (args.files.ui.empty()) args.files.ui = "pack:base";
    if (!args.site.updates.empty() && firstRun(args)) {
        args.site.firstRun = true;
        leaveOutUninstalled(args);
    }
    if (args.files.modules.empty())
        args.files.modules =
            kr::assets::moduleList(args.site.firstRun ? "primeira.txt" : "modulos.txt");
}

int runEntry(int argc, char** argv, Runs& runs) {
    bufferByLine();
    // Read before an update may replace the program file, so that the
    // relaunch starts the new file and not "(deleted)".
    const std::string program = programPath();
    std::vector<std::string> commandLine;
    for (int i = 0; i < argc; ++i) commandLine.emplace_back(argv[i] ? argv[i] : "");
    if (commandLine.empty()) commandLine.emplace_back();
    std::vector<std::string> args = commandLine;
    if (startedAgain(program, commandLine, args)) return int(ExitCode::Success);

    Arguments options;
    std::string message;
    if (!parseArguments(args, options, message)) return refuse(message);
    if (options.process.help) {
        std::fputs(usageText().c_str(), stdout);
        return int(ExitCode::Success);
    }
    if (!takePassword(options, message)) return refuse("--password-file: " + message + "\n");
    if (!options.process.packKey.empty() && !kw::loadPackKey(options.process.packKey, message)) {
        std::fprintf(stderr, "pack key: %s\n", message.c_str());
        return int(ExitCode::Failure);
    }
    prepareStreams(options);

    if (!options.files.game.empty()) {
        if (!kr::assets::openGameFile(options.files.game)) {
            std::fprintf(stderr, "game: cannot open %s\n", options.files.game.c_str());
            if (!options.run.robot) showFailure(options);
            return int(ExitCode::Failure);
        }
        prepareGame(options);
    }
    if (options.run.robot) {
        const ExitCode code = runs.robot(options);
        options.online.password.wipe();
        return int(code);
    }
    const RunResult result = runs.windowed(options);
    options.online.password.wipe();
    if (result.code != ExitCode::Success) showFailure(options);
    if (result.afterwards == Afterwards::Relaunch) relaunch(program, commandLine);
    return int(result.code);
}

} // namespace kr::app
