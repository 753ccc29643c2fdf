// The crash handler. Everything a handler needs is made at install (the
// folder, the version text, the UTC offset, the alternate stack of the
// installing thread; every other thread makes its own as it starts); the
// handler itself makes only system calls (open, read, write, close, unlink,
// clock_gettime, nanosleep, sigaction, raise), formats numbers by hand and
// allocates nothing, so that a crash inside malloc or stdio still writes its
// report. The module and offset come from the /proc/self/maps entry that
// holds the faulting instruction, measured from the file's first mapping,
// which is what `addr2line -f -e` reads.
#include "app/crash_report.hpp"

#include "base/replace_file.hpp"
#include "base/threads.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ucontext.h>
#include <unistd.h>

namespace kr::app {
namespace {

constexpr std::size_t kFolderMax = 4000; // room for the name behind it
constexpr std::size_t kVersionMax = 63;
constexpr std::size_t kKeep = 5;
constexpr std::size_t kStackBytes = 4096; // of the crashed stack, into the dump
constexpr int kFrames = 48;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

constexpr int kNameTries = 99;           // "_02" .. "_99" behind a taken name
constexpr long kWaitTickNs = 10'000'000; // of a thread waiting for the report
constexpr int kWaitTicks = 1000;         // for the report to be written
constexpr int kGraceTicks = 100;         // then for its writer to end the process

struct State {
    char folder[kFolderMax + 1];
    char version[kVersionMax + 1];
    long utcOffset;              // seconds east of UTC at install
    std::atomic<pid_t> reporter; // the thread writing the report; 0 before a crash
    std::atomic<bool> written;   // the report is on disk
};
State state; // written once at install, before other threads exist

std::uint32_t codeOfSignal(int sig) {
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005u;
    case SIGILL:
        return 0xC000001Du;
    case SIGFPE:
        return 0xC0000094u;
    case SIGTRAP:
        return 0x80000003u;
    default:
        return 0xC0000409u; // SIGABRT
    }
}

// A buffered writer on a descriptor, with hand-made numbers; without a
// descriptor, a formatter of texts that fit its buffer.
template <std::size_t Size>
struct Writer {
    int fd = -1;
    char data[Size];
    std::size_t used = 0;

    void flush() {
        std::size_t at = 0;
        while (fd >= 0 && at < used) {
            const ssize_t n = ::write(fd, data + at, used - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
        used = 0;
    }
    void put(const char* text, std::size_t n) {
        while (n > 0) {
            if (used == sizeof data) flush();
            const std::size_t room = std::min(n, sizeof data - used);
            std::memcpy(data + used, text, room);
            used += room;
            text += room;
            n -= room;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void hex(std::uint64_t value, int digits = 0) {
        char text[16];
        int n = 0;
        do text[n++] = "0123456789ABCDEF"[value & 15], value >>= 4;
        while (value && n < 16);
        while (n < digits) text[n++] = '0';
        while (n > 0) put(&text[--n], 1);
    }
    void decimal(std::uint64_t value, int digits = 0) {
        char text[20];
        int n = 0;
        do text[n++] = char('0' + value % 10), value /= 10;
        while (value && n < 20);
        while (n < digits) text[n++] = '0';
        while (n > 0) put(&text[--n], 1);
    }
};
using Out = Writer<1024>;
using PathText = Writer<kFolderMax + 64>; // a report's path: folder, name and extension

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

// folder + "/falha-YYYYMMDD-HHMMSS" at the local time of `now`.
void formatStem(PathText& text, const timespec& now) {
    const std::int64_t local = std::int64_t(now.tv_sec) + state.utcOffset;
    std::int64_t days = local / 86400, second = local % 86400;
    if (second < 0) second += 86400, --days;
    int year, month, day;
    civilFromDays(days, year, month, day);
    text.put(state.folder);
    text.put("/falha-");
    text.decimal(std::uint64_t(year), 4);
    text.decimal(std::uint64_t(month), 2);
    text.decimal(std::uint64_t(day), 2);
    text.put("-");
    text.decimal(std::uint64_t(second / 3600), 2);
    text.decimal(std::uint64_t(second / 60 % 60), 2);
    text.decimal(std::uint64_t(second % 60), 2);
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct Mapping {
    std::uint64_t start = 0, end = 0, offset = 0;
    bool readable = false;
    const char* path = nullptr; // into the line; "" for an anonymous mapping
    std::size_t pathLength = 0;
};

std::uint64_t readHex(const char*& p) {
    std::uint64_t value = 0;
    for (;; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return value;
        value = value << 4 | std::uint64_t(digit);
    }
}

bool parseMapping(const char* line, Mapping& m) {
    const char* p = line;
    m.start = readHex(p);
    if (*p++ != '-') return false;
    m.end = readHex(p);
    const auto skipField = [&p] {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    };
    while (*p == ' ') ++p;
    m.readable = *p == 'r';
    skipField(); // permissions
    while (*p == ' ') ++p;
    m.offset = readHex(p);
    skipField(); // device
    skipField(); // inode
    while (*p == ' ') ++p;
    m.path = p;
    m.pathLength = std::strlen(p);
    return true;
}

// Calls `visit` for each line of /proc/self/maps (NUL-terminated, without
// its line feed). Lines longer than the buffer are cut.
template <typename Visit>
void eachMapping(Visit visit) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    char line[512];
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                if (length + 1 < sizeof line) line[length++] = buffer[i];
                continue;
            }
            line[length] = '\0';
            Mapping m;
            if (parseMapping(line, m)) visit(m);
            length = 0;
        }
    }
    ::close(fd);
}

// Where an address lies: the module's file name (after the last "/"), the
// offset from the module's first mapping, and the end of its mapping.
struct Place {
    char module[256] = "?";
    std::uint64_t offset = 0;
    std::uint64_t mappingEnd = 0;
    bool found = false;
    bool readable = false;
};

Place placeOf(std::uint64_t address) {
    Place place;
    place.offset = address;
    char basePath[256] = "";
    std::uint64_t base = 0;
    eachMapping([&](const Mapping& m) {
        if (place.found) return;
        if (m.offset == 0 && m.pathLength > 0 && m.pathLength < sizeof basePath) {
            std::memcpy(basePath, m.path, m.pathLength + 1);
            base = m.start;
        }
        if (address < m.start || address >= m.end) return;
        place.found = true;
        place.mappingEnd = m.end;
        place.readable = m.readable;
        if (m.pathLength == 0) return; // anonymous: no module
        const std::uint64_t start = std::strcmp(basePath, m.path) == 0 ? base : m.start - m.offset;
        const char* name = std::strrchr(m.path, '/');
        name = name ? name + 1 : m.path;
        const std::size_t n = std::min(std::strlen(name), sizeof place.module - 1);
        std::memcpy(place.module, name, n);
        place.module[n] = '\0';
        place.offset = address - start;
    });
    return place;
}

// A new file, 0600 from its creation: a report holds memory of the process.
// A file of that name is never opened, whatever it is.
int createFile(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The two files of one crash, created under one name: the stem, or the stem
// and "_02", "_03", ... when a file of either name exists (a crash of the
// same second), so that no report replaces another and the names sort in
// the order of the crashes. False when every name is taken.
bool createReportFiles(const timespec& now, int& dump, int& text) {
    PathText stem;
    formatStem(stem, now);
    for (int attempt = 1; attempt <= kNameTries; ++attempt) {
        PathText path = stem;
        if (attempt > 1) path.put("_"), path.decimal(std::uint64_t(attempt), 2);
        const std::size_t length = path.used;
        path.put(".dmp", 5); // with its NUL
        dump = createFile(path.data);
        if (dump < 0) continue;
        path.used = length;
        path.put(".txt", 5);
        text = createFile(path.data);
        if (text >= 0) return true;
        ::close(dump);
        path.used = length;
        path.put(".dmp", 5);
        ::unlink(path.data);
    }
    return false;
}

struct Registers {
    std::uint64_t pc = 0, sp = 0;
    const ucontext_t* context = nullptr;
};

Registers registersOf(const void* context) {
    Registers r;
    r.context = static_cast<const ucontext_t*>(context);
    if (!r.context) return r;
#if defined(__x86_64__)
    r.pc = std::uint64_t(r.context->uc_mcontext.gregs[REG_RIP]);
    r.sp = std::uint64_t(r.context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    r.pc = r.context->uc_mcontext.pc;
    r.sp = r.context->uc_mcontext.sp;
#endif
    return r;
}

void writeRegisters(Out& out, const Registers& r) {
    if (!r.context) return;
    out.put("registers\n");
#if defined(__x86_64__)
    static const char* const kNames[NGREG] = {"r8",     "r9",  "r10",    "r11",     "r12", "r13",
                                              "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
                                              "rdx",    "rax", "rcx",    "rsp",     "rip", "eflags",
                                              "csgsfs", "err", "trapno", "oldmask", "cr2"};
    for (int i = 0; i < NGREG; ++i) {
        out.put(kNames[i]);
        out.put(" 0x");
        out.hex(std::uint64_t(r.context->uc_mcontext.gregs[i]), 16);
        out.put("\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.put("x");
        out.decimal(std::uint64_t(i));
        out.put(" 0x");
        out.hex(r.context->uc_mcontext.regs[i], 16);
        out.put("\n");
    }
#endif
}

// The bytes above the stack pointer, as far as its mapping goes (none when
// the pointer left its stack, as in an overflow: past the main stack there
// is no mapping, past a thread's there is its unreadable guard).
void writeStack(Out& out, std::uint64_t sp) {
    if (sp == 0) return;
    const Place place = placeOf(sp);
    if (!place.found || !place.readable) return;
    const std::uint64_t end = std::min<std::uint64_t>(place.mappingEnd, sp + kStackBytes);
    out.put("stack 0x");
    out.hex(sp, 16);
    out.put("\n");
    for (std::uint64_t at = sp; at < end; at += 16) {
        out.hex(at, 16);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
        for (std::uint64_t i = 0; i < 16 && at + i < end; ++i) {
            out.put(" ");
            out.hex(bytes[i], 2);
        }
        out.put("\n");
    }
}

void copyMaps(Out& out) {
    out.put("maps\n");
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.put(buffer, std::size_t(n));
    ::close(fd);
}

void writeDump(int fd, int sig, std::uint32_t code, std::uint64_t address, const Registers& r,
               void* const* frames, int frameCount) {
    Out out;
    out.fd = fd;
    out.put("crash dump 1\nsignal ");
    out.decimal(std::uint64_t(sig));
    out.put("\ncode 0x");
    out.hex(code, 8);
    out.put("\npc 0x");
    out.hex(r.pc, 16);
    out.put("\naddress 0x");
    out.hex(address, 16);
    out.put("\n");
    writeRegisters(out, r);
    writeStack(out, r.sp);
    if (frameCount > 0) out.put("backtrace\n");
    for (int i = 0; i < frameCount; ++i) {
        out.put("0x");
        out.hex(std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[i])), 16);
        out.put("\n");
    }
    copyMaps(out);
    out.flush();
    ::close(fd);
}

void writeText(int fd, std::uint32_t code, std::uint64_t pc) {
    const Place place = placeOf(pc);
    Out out;
    out.fd = fd;
    out.put("version ");
    out.put(state.version);
    out.put("\r\ncode 0x");
    out.hex(code, 8);
    out.put("\r\nat ");
    out.put(place.module);
    out.put("+0x");
    out.hex(place.offset);
    out.put("\r\n");
    out.flush();
    ::close(fd);
}

// Sleeps until the report is written and then for its writer to end the
// process, within bounds: a writer that hangs does not hold the others.
void waitForReport() {
    const timespec tick{0, kWaitTickNs};
    for (int i = 0; i < kWaitTicks && !state.written.load(); ++i) nanosleep(&tick, nullptr);
    for (int i = 0; i < kGraceTicks; ++i) nanosleep(&tick, nullptr);
}

// True for the first thread to crash: it writes the report. Any other thread
// that crashes waits for that report, so that its fault cannot end the
// process half way through it; the writer's own later crash (the abort
// behind a terminate, a fault while writing) passes on at once.
bool claimReport() {
    const pid_t self = gettid();
    pid_t first = 0;
    if (state.reporter.compare_exchange_strong(first, self)) return true;
    if (first != self) waitForReport();
    return false;
}

// The report of the crash that claimed it, both files named from one
// reading of the clock; the text first, as it is the smaller and the one
// shown.
void report(int sig, std::uint32_t code, std::uint64_t pc, std::uint64_t address,
            const Registers& r, void* const* frames, int frameCount) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int dump = -1, text = -1;
    if (state.folder[0] != '\0' && createReportFiles(now, dump, text)) {
        writeText(text, code, pc);
        writeDump(dump, sig, code, address, r, frames, frameCount);
    }
    state.written.store(true);
}

// The default action from here on: a fault happens again on return; a sent
// signal waits blocked until then.
void passOn(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

void onSignal(int sig, siginfo_t* info, void* context) {
    if (claimReport()) {
        const Registers r = registersOf(context);
        const std::uint64_t address =
            info ? std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0;
        report(sig, codeOfSignal(sig), r.pc, address, r, nullptr, 0);
    }
    passOn(sig);
}

bool inRuntime(const char* module) {
    return std::strncmp(module, "libstdc++", 9) == 0 || std::strncmp(module, "libgcc", 6) == 0 ||
           std::strncmp(module, "libc.so", 7) == 0;
}

// std::terminate: the place is the first caller outside the C++ runtime
// (the function whose exception nobody caught); then abort, whose signal
// finds the report already written.
[[noreturn]] void onTerminate() {
    if (!claimReport()) std::abort();
    void* frames[kFrames];
    const int count = backtrace(frames, kFrames);
    std::uint64_t pc = count > 1 ? std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[1])) : 0;
    for (int i = 1; i < count; ++i) {
        const std::uint64_t at = std::uint64_t(reinterpret_cast<std::uintptr_t>(frames[i])) - 1;
        if (inRuntime(placeOf(at).module)) continue;
        pc = at;
        break;
    }
    Registers r;
    r.pc = pc;
    report(SIGABRT, kTerminateCode, pc, 0, r, frames, count);
    std::abort();
}

void pruneReports(const std::string& folder) {
    const std::vector<std::string> texts = listCrashTexts(folder);
    for (std::size_t i = kKeep; i < texts.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(texts[i], ignored);
        std::filesystem::path dump(texts[i]);
        std::filesystem::remove(dump.replace_extension(".dmp"), ignored);
    }
}

} // namespace

void installCrashHandler(const std::string& folder, const std::string& title) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string full = std::filesystem::absolute(folder, error).lexically_normal().string();
    std::string trimmed = full;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (error || trimmed.empty() || trimmed.size() > kFolderMax) return;
    std::memcpy(state.folder, trimmed.c_str(), trimmed.size() + 1);
    const std::size_t versionLength = std::min(title.size(), kVersionMax);
    std::memcpy(state.version, title.data(), versionLength);
    state.version[versionLength] = '\0';
    const time_t now = time(nullptr);
    tm local{};
    state.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    void* warm[2];
    backtrace(warm, 2);               // loads the unwinder now, not inside a crash
    kw::prepareCrashStackForThread(); // the other threads make theirs as they start
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK; // kept for threads that crash meanwhile
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
    std::set_terminate(onTerminate);
    pruneReports(state.folder);
}

std::vector<std::string> listCrashTexts(const std::string& folder) {
    std::vector<std::string> texts;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("falha-") && it->path().extension() == ".txt")
            texts.push_back(it->path().string());
    }
    std::sort(texts.begin(), texts.end(), std::greater<>());
    return texts;
}

std::string readLastCrash(const std::string& folder) {
    const std::vector<std::string> texts = listCrashTexts(folder);
    if (texts.empty()) return {};
    const std::string name = std::filesystem::path(texts.front()).filename().string();
    const std::string marker = folder + "/visto";
    std::string seen;
    std::ifstream(marker) >> seen;
    if (seen == name) return {};
    std::string ignored;
    kw::replaceFile(marker, kw::asBytes(name), ignored); // unwritten: shown again next time
    std::ostringstream text;
    text << std::ifstream(texts.front(), std::ios::binary).rdbuf();
    return name + "\n" + text.str();
}

} // namespace kr::app
