// Start-up and memory of the program itself: dodavadi started as a robot run
// on the software rasteriser over the demo content, offline (the world file)
// and online (the test server's portal and world on loopback), and over the
// idle scene with no pack, whose figures are the graphics driver's own
// share. Start/<scene>: the time to the first frame (online with the portal
// and the world entry) and the peak resident memory of those starts.
// LongRun/<scene>: the resident memory at the end of frames 600 and 6,000 of
// a walking run, the growth between them and the peak. The memory is read
// just before the run's report, while the application object still lives.
// Standard output is the benchmark's alone: the runs' output is read and
// kept, their errors go to a file, status lines to standard error.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr int kStarts = 5;
constexpr int kWarmFrames = 600, kLongFrames = 6000;
constexpr int kEntryFrames = 60;

std::string demo(const char* name) { return std::string(KR_DEMO_CONTENT "/") + name; }

// One scratch folder for every run of the program, removed at exit.
struct Scratch {
    fs::path folder;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "kr-bench-startup-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};
const fs::path& scratch() {
    static const Scratch s;
    return s.folder;
}

// The process environment with the runs' own folders and no sound device.
std::vector<std::string> runEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("XDG_") && !v.starts_with("SDL_AUDIODRIVER=")) env.emplace_back(v);
    }
    for (const char* name : {"CONFIG", "STATE", "CACHE", "DATA"})
        env.push_back(std::string("XDG_") + name + "_HOME=" + (scratch() / name).string());
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    return env;
}

// Starts `argv` with standard input, output and error on the given
// descriptors; -1 when it does not start.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    static const std::vector<std::string> environment = runEnvironment();
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in, 0);
    posix_spawn_file_actions_adddup2(&files, out, 1);
    posix_spawn_file_actions_adddup2(&files, err, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &files, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Reads what is there (waiting up to `ms`) and appends whole lines: the
// bytes read, 0 when none came, -1 at the end of the stream.
ssize_t readLines(int fd, std::string& partial, Lines& lines, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return 0;
    if (n <= 0) return -1; // a terminal whose other side closed answers EIO
    partial.append(buffer, std::size_t(n));
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
        std::string line = partial.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        partial.erase(0, end + 1);
    }
    return n;
}

// The last line a program wrote into `file`, for a failed run.
std::string tail(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// The test server's portal and world on free loopback ports, stopped when
// its standard input closes.
struct TestServer {
    pid_t pid = -1;
    int hold = -1;
    std::string port, key;

    bool start(std::string& error) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return error = "no pipe", false;
        const fs::path log = scratch() / "server.txt";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = spawn({KR_TESTSERVER,
                     "--secret",
                     std::string(64, '7'),
                     "--seed",
                     "bench-startup",
                     "--port",
                     "0",
                     "--world",
                     "--world-game",
                     "--world-port",
                     "0",
                     "--portal",
                     KR_DEMO_ACCOUNTS,
                     "--map",
                     demo("demo.kwmp"),
                     "--creatures",
                     demo("demo.creatures"),
                     "--objects",
                     demo("demo.pack"),
                     "--pack-key",
                     KR_DEMO_KEY,
                     "--start",
                     "1056,1056,7",
                     "--data",
                     demo("data.pack"),
                     "--stdin",
                     "--seconds",
                     "900"},
                    in[0], out, out);
        close(in[0]);
        close(out);
        hold = in[1];
        for (int tries = 0; pid > 0 && tries < 400; ++tries) {
            std::ifstream lines(log);
            for (std::string line; std::getline(lines, line);) {
                if (!line.starts_with("ready ")) continue;
                port = field(line, "port=");
                key = field(line, "key=");
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
            usleep(50'000);
        }
        stop();
        return error = "the test server did not get ready: " + tail(log), false;
    }
    void stop() {
        if (hold >= 0) close(hold);
        hold = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~TestServer() { stop(); }

    static std::string field(const std::string& line, const char* name) {
        const std::size_t at = line.find(name);
        if (at == std::string::npos) return {};
        const std::size_t from = at + std::strlen(name);
        return line.substr(from, line.find(' ', from) - from);
    }
};

// VmRSS, VmHWM and RssAnon of a running process, in MB.
struct Memory {
    double residentMB = 0, peakMB = 0, anonymousMB = 0;
    bool read(pid_t pid) {
        char text[4096];
        const int fd =
            open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
        if (fd >= 0) close(fd);
        if (n <= 0) return false;
        text[n] = 0;
        const char* rss = std::strstr(text, "VmRSS:");
        const char* hwm = std::strstr(text, "VmHWM:");
        const char* anon = std::strstr(text, "RssAnon:");
        if (!rss || !hwm || !anon) return false;
        residentMB = std::atof(rss + 6) / 1024;
        peakMB = std::atof(hwm + 6) / 1024;
        anonymousMB = std::atof(anon + 8) / 1024;
        return true;
    }
};

// What one robot run showed: the seconds from its start to its report, the
// resident memory just before it and the most it held until it (MB), and
// its report.
struct Run {
    double toReport = 0;
    Memory memory;
    Lines report;
    std::string error;
};

// The number after `before` in the report, if a line holds it.
std::optional<double> reported(const Lines& report, const char* before) {
    for (const std::string& line : report) {
        const std::size_t at = line.find(before);
        if (at != std::string::npos) return std::atof(line.c_str() + at + std::strlen(before));
    }
    return std::nullopt;
}

// Runs the program with `args` on a terminal, so that its report comes line
// by line, reading its memory every millisecond or so. The figures of the
// run are the last reading followed by a quiet millisecond before its first
// report line: strictly before the report, after which the application
// object goes.
Run runClient(std::vector<std::string> args) {
    Run run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return run.error = "no terminal", run;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const fs::path errors = scratch() / "stderr.txt";
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    args.insert(args.begin(), KR_CLIENT);
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(args, in, slave, err);
    close(slave);
    close(err);
    close(in);
    std::string partial;
    Lines lines;
    Memory quiet, now;
    bool reportSeen = false;
    for (ssize_t got = 0; pid > 0 && got >= 0;) {
        const bool measured = !reportSeen && now.read(pid);
        got = readLines(master, partial, lines, 1);
        if (reportSeen) continue;
        if (got == 0 && measured) quiet = now;
        if (got <= 0 || !reported(lines, " frames of ")) continue;
        run.toReport = std::chrono::duration<double>(Clock::now() - start).count();
        run.memory = quiet;
        reportSeen = true;
    }
    close(master);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    run.report = lines;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.error = "the run failed: " + tail(errors);
    else if (!reportSeen)
        run.error = "the run printed no report";
    return run;
}

enum class Scene { Idle, Offline, Online };

// A walk around a square of 24 tiles, four times: more steps than 6,000
// frames take.
std::string squareWalk() {
    std::string side;
    for (char d : {'e', 's', 'w', 'n'}) side.append(24, d);
    std::string walk;
    for (int i = 0; i < 4; ++i) walk += side;
    return walk;
}

std::vector<std::string> arguments(Scene scene, int frames, const TestServer* server) {
    static int runs = 0;
    const std::string own = (scratch() / ("run" + std::to_string(++runs))).string();
    std::vector<std::string> a = {
        "--robot",    "--software",         "--frames",  std::to_string(frames),
        "--settings", own + "/options.txt", "--crashes", own + "/crashes"};
    if (scene == Scene::Idle) return a;
    a.insert(a.end(), {"--pack", demo("demo.pack"), "--pack-key", KR_DEMO_KEY, "--core",
                       demo("core.pack"), "--game", demo("game.pack"), "--data", demo("data.pack"),
                       "--worldmap", demo("demo.worldmap"), "--look", "1", "--wait-frames", "120",
                       "--walk", squareWalk()});
    if (scene == Scene::Offline) {
        a.insert(a.end(), {"--map", demo("demo.kwmp"), "--creatures", demo("demo.creatures"),
                           "--at", "1056,1056,7"});
        return a;
    }
    fs::create_directories(own);
    const std::string password = own + "/password";
    std::ofstream(password) << "demo-viajante";
    fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
    a.insert(a.end(),
             {"--connect", "127.0.0.1:" + server->port, "--server-key", server->key, "--portal",
              "--account", "demo", "--password-file", password, "--cache", own + "/chunks"});
    return a;
}

// One run of `frames` frames (online against a fresh test server); an
// error text when it failed.
Run runScene(Scene scene, int frames) {
    std::optional<TestServer> server;
    if (scene == Scene::Online) {
        server.emplace();
        Run failed;
        if (!server->start(failed.error)) return failed;
    }
    return runClient(arguments(scene, frames, server ? &*server : nullptr));
}

const char* nameOf(Scene scene) {
    return scene == Scene::Idle ? "idle" : scene == Scene::Offline ? "offline" : "online";
}

// The idle scene's peak of each benchmark, which the others print beside
// their own.
std::optional<double> driverStartPeak, driverLongPeak;

void reportPeak(benchmark::State& state, Scene scene, double peakMB,
                std::optional<double>& driverPeak) {
    state.SetLabel(nameOf(scene));
    state.counters["peak_MB"] = peakMB;
    if (scene == Scene::Idle) driverPeak = peakMB;
    if (scene == Scene::Idle || !driverPeak) return;
    state.counters["driver_peak_MB"] = *driverPeak;
    state.counters["own_peak_MB"] = peakMB - *driverPeak;
}

// The time to the first frame: the median of five starts after one,
// unmeasured, that fills the driver's shader cache (in the scratch folder)
// as a user's earlier starts would have. Online the world is on screen a
// frame after the entry a short run reports, counted from its first frame.
bool measureStarts(Scene scene, double& firstFrame, double& peakMB, std::string& error) {
    std::vector<double> starts;
    for (int i = 0; i <= kStarts; ++i) {
        const Run r = runScene(scene, 1);
        if (!r.error.empty()) return error = r.error, false;
        std::fprintf(stderr, "startup: %s, start %d of %d: first frame after %.3f s\n",
                     nameOf(scene), i, kStarts, r.toReport);
        if (i == 0) continue;
        starts.push_back(r.toReport);
        peakMB = std::max(peakMB, r.memory.peakMB);
    }
    std::sort(starts.begin(), starts.end());
    firstFrame = starts[starts.size() / 2];
    if (scene != Scene::Online) return true;
    const Run r = runScene(scene, kEntryFrames);
    if (!r.error.empty()) return error = r.error, false;
    const std::optional<double> entry = reported(r.report, "in the world ");
    if (!entry) return error = "the online run reports no world entry", false;
    std::fprintf(stderr, "startup: online, in the world %.0f ms after the first frame\n", *entry);
    firstFrame += *entry / 1000;
    return true;
}

void Start(benchmark::State& state) {
    const Scene scene = Scene(state.range(0));
    if (scratch().empty()) return state.SkipWithError("no scratch folder");
    double firstFrame = 0, peakMB = 0;
    std::string error;
    for (auto _ : state) {
        if (!measureStarts(scene, firstFrame, peakMB, error))
            return state.SkipWithError(error.c_str());
        state.SetIterationTime(firstFrame);
    }
    state.counters["first_frame_s"] = firstFrame;
    reportPeak(state, scene, peakMB, driverStartPeak);
}

// Walking runs of 600 and 6,000 frames: the resident memory at their ends,
// the growth of the anonymous memory between them (the kernel may drop pages
// of the libraries' code from the resident set on a busy machine, and read
// them again) and the peak.
void LongRun(benchmark::State& state) {
    const Scene scene = Scene(state.range(0));
    if (scratch().empty()) return state.SkipWithError("no scratch folder");
    Memory at[2];
    double peakMB = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int frames = k == 0 ? kWarmFrames : kLongFrames;
            std::fprintf(stderr, "startup: %s, %d frames\n", nameOf(scene), frames);
            const Run r = runScene(scene, frames);
            if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
            at[k] = r.memory;
            peakMB = std::max(peakMB, r.memory.peakMB);
        }
    }
    state.counters["at_600_MB"] = at[0].residentMB;
    state.counters["at_6000_MB"] = at[1].residentMB;
    state.counters["growth_MB"] = at[1].anonymousMB - at[0].anonymousMB;
    reportPeak(state, scene, peakMB, driverLongPeak);
}

// The idle scene first in each: the others report their peak beside its own.
BENCHMARK(Start)
    ->Arg(int(Scene::Idle))
    ->Arg(int(Scene::Offline))
    ->Arg(int(Scene::Online))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LongRun)
    ->Arg(int(Scene::Idle))
    ->Arg(int(Scene::Offline))
    ->Arg(int(Scene::Online))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
