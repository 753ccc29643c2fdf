// A helper for the Python checks of the application: prints what the launch
// options parser made of a command line, writes capture files, and crashes
// on purpose in named functions under the crash handler, on a clock of its
// own where a check needs one (which can also hold a report until a second
// crash waits for it).
#include "app/arguments.hpp"
#include "app/capture.hpp"
#include "app/crash_report.hpp"
#include "base/threads.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The wall clock of this program. Once ticking, each reading is one second
// after the one before, from one fixed moment in every run: two readings in
// one crash fall in two seconds, and the crashes of all runs in one.
std::atomic<long> wallTicks{-1}; // -1: the system's clock

// Two crashes of one signal: the first's report, at its reading of the
// clock, waits (a while at most) for the second crash to be waiting in turn.
std::atomic<bool> holdReport{false}, reportStarted{false}, secondWaits{false};

void waitForSecondCrash() {
    reportStarted = true;
    timespec start{}, now{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &start);
    do syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    while (!secondWaits.load() && now.tv_sec - start.tv_sec < 10);
}

extern "C" int nanosleep(const timespec* wait, timespec* left) {
    if (reportStarted.load()) secondWaits = true;
    return int(syscall(SYS_nanosleep, wait, left));
}

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    if (clock == CLOCK_REALTIME && holdReport.exchange(false)) waitForSecondCrash();
    if (clock != CLOCK_REALTIME || wallTicks.load() < 0)
        return int(syscall(SYS_clock_gettime, clock, now));
    now->tv_sec = 1'780'000'000 + wallTicks++;
    now->tv_nsec = 0;
    return 0;
}

using namespace kr::app;

namespace {

void printText(const char* name, const std::string& value) {
    std::printf("%s=", name);
    for (unsigned char c : value) std::printf(c < 32 || c > 126 || c == '%' ? "%%%02X" : "%c", c);
    std::printf("\n");
}

int printArguments(int argc, char** argv) {
    std::vector<std::string> args{"probe"};
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    Arguments a;
    std::string message;
    const bool ok = parseArguments(args, a, message);
    std::printf("ok=%d\n", ok ? 1 : 0);
    printText("message", message);
    std::printf("robot=%d\nframes=%d\nwidth=%d\nheight=%d\n", a.run.robot, a.run.frames,
                a.run.width, a.run.height);
    std::printf("stepMs=%a\nuiScale=%a\nviewDelay=%a\n", a.run.stepMs, double(a.interface.uiScale),
                a.online.viewDelay);
    std::printf("at=%d,%d,%d\nscale=%d\ngallery=%d:%d\n", a.world.atX, a.world.atY, a.world.atZ,
                a.world.scale, int(a.files.galleryKind), a.files.galleryFirst);
    printText("out", a.run.out);
    printText("title", a.interface.title);
    printText("name", a.online.name);
    printText("lang", a.interface.lang);
    std::string modules;
    for (const std::string& m : a.files.modules) modules += m + ";";
    printText("modules", modules);
    return 0;
}

int writeTestCapture(char** argv) {
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    std::vector<std::uint8_t> pixels(size);
    for (std::size_t i = 0; i < size; ++i) pixels[i] = std::uint8_t(i * 7 + i / 4);
    return writeCapture(argv[0], w, h, pixels) ? 0 : 1;
}

// The crashes, each in a function of its own that addr2line can name.
volatile int* volatile nowhere = nullptr;
volatile int divisor = 0;

__attribute__((noinline)) void writeThroughNull() { *nowhere = 1; }
__attribute__((noinline)) int divideByZero() { return 7 / divisor; }
__attribute__((noinline)) void throwOutOfThread() {
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}
volatile bool deeper = true;
__attribute__((noinline)) int recurseForever(int depth) {
    volatile char pad[256];
    pad[0] = char(depth);
    return (deeper ? recurseForever(depth + 1) : 0) + pad[0];
}

bool holdsReport(const char* folder) {
    DIR* dir = opendir(folder);
    bool found = false;
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        found = found || std::strncmp(entry->d_name, "falha-", 6) == 0;
    if (dir) closedir(dir);
    return found;
}

int divideWhileReported(const char* folder) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holdsReport(folder) && std::chrono::steady_clock::now() < until) continue;
    return divideByZero();
}

void faultWhileReported() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reportStarted.load() && std::chrono::steady_clock::now() < until) continue;
    writeThroughNull();
}

// Two threads that crash at once: the second as soon as the first's report
// has a file, or with the same signal once the first's report has begun.
void crashTogether(const char* folder) {
    std::thread second = kw::startThread(divideWhileReported, folder);
    kw::startThread(writeThroughNull).join();
    second.join();
}
void crashTogetherAlike() {
    holdReport = true;
    std::thread second = kw::startThread(faultWhileReported);
    kw::startThread(writeThroughNull).join();
    second.join();
}

int crash(const std::string& kind, const char* folder, const std::string& clock) {
    installCrashHandler(folder, "probe 1.0");
    if (clock == "ticking") wallTicks = 0;
    if (kind == "null") writeThroughNull();
    if (kind == "abort") std::abort();
    if (kind == "divide") return divideByZero();
    if (kind == "terminate") throwOutOfThread();
    if (kind == "recurse") return recurseForever(0);
    // Overflows on the client's worker threads, as a loader or a task starts them.
    if (kind == "recurse-thread") kw::startThread(recurseForever, 0).join();
    if (kind == "recurse-task") return kw::startTask(recurseForever, 0).get();
    if (kind == "together") crashTogether(folder);
    if (kind == "together-alike") crashTogetherAlike();
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "args") return printArguments(argc - 2, argv + 2);
    if (command == "capture" && argc == 6) return writeTestCapture(argv + 2);
    if (command == "crash" && (argc == 4 || argc == 5))
        return crash(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (command == "last-crash" && argc == 3) {
        installCrashHandler(argv[2], "probe 1.0");
        std::fputs(readLastCrash(argv[2]).c_str(), stdout);
        return 0;
    }
    std::fputs("usage: app_probe args ...|capture path w h bytes|crash kind folder [ticking]|"
               "last-crash folder\n",
               stderr);
    return 2;
}
