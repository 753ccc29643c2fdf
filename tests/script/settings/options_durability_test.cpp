// The options file against crashes and foreign locales: a child that keeps
// saving is killed at random points and the file is always one whole save;
// strace shows the sync of the new file, the rename and the folder's sync in
// that order; numbers read and write the same under a German locale.
// GCC 12 warns inside <regex> when built with the sanitizers at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "script/settings.hpp"
#include "temp_folder.hpp"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace kr::script {
namespace {

// The values of save `k` of run `run`: 200 numbers and a text naming both.
void fillSave(Settings& s, int run, int k) {
    for (int i = 0; i < 200; ++i)
        s.setRaw("v.value" + std::to_string(i), std::to_string(run * 100000 + k * 1000 + i));
    s.setRaw("v.save", std::to_string(run) + " " + std::to_string(k));
}

std::string saveText(int run, int k) {
    Settings s;
    fillSave(s, run, k);
    return s.fileText();
}

[[noreturn]] void keepSaving(const std::string& path, int run, int report) {
    Settings s;
    std::string error;
    s.load(path, error);
    for (int k = 1;; ++k) {
        fillSave(s, run, k);
        if (!s.save(error)) _exit(3);
        if (::write(report, &k, sizeof k) != sizeof k) _exit(4);
    }
}

int lastReported(int fd) {
    int k = 0, n = 0;
    while (::read(fd, &n, sizeof n) == sizeof n) k = n;
    return k;
}

TEST(OptionsDurability, KilledWhileSavingLeavesOneWholeSave) {
    TempFolder dir;
    std::string path = dir.file("options.txt");
    std::mt19937 random(20261227);
    std::string before; // the file as the previous run left it ("" for none)
    int caughtMidway = 0;
    for (int run = 1; run <= 500; ++run) {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) keepSaving(path, run, pipeFds[1]);
        ::close(pipeFds[1]);
        ::usleep(std::uniform_int_distribution<int>(0, 8000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
        int k = lastReported(pipeFds[0]);
        ::close(pipeFds[0]);

        std::string now = std::filesystem::exists(path) ? fileText(path) : "";
        std::string last = k == 0 ? before : saveText(run, k);
        std::string next = saveText(run, k + 1);
        ASSERT_TRUE(now == last || now == next) << "run " << run << " after save " << k;
        caughtMidway += now == next;
        if (!now.empty()) { // and it reads back whole
            Settings s;
            std::string error;
            ASSERT_TRUE(s.load(path, error));
            ASSERT_EQ(error, "");
            ASSERT_EQ(s.fileText(), now);
        }
        before = now;
    }
    // Kills land both before and after a save's rename.
    EXPECT_GT(caughtMidway, 0);
}

TEST(OptionsDurability, SyncRenameAndFolderSyncInThatOrder) {
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    TempFolder dir;
    std::string path = dir.file("options.txt"), log = dir.file("trace.log");
    const char* probe = std::getenv("KW_BINARY_DIR");
    ASSERT_NE(probe, nullptr);
    std::string command = std::string("strace -f -qq -e trace=openat,fsync,rename -o ") + log +
                          " " + probe + "/tests/script/settings/options_probe save " + path;
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "strace cannot trace here";
    std::string trace = fileText(log);
    std::smatch m;
    auto find = [&](const std::string& pattern, std::size_t from) {
        std::string rest = trace.substr(from);
        EXPECT_TRUE(std::regex_search(rest, m, std::regex(pattern))) << pattern << "\n" << trace;
        return from + static_cast<std::size_t>(m.position(0) + m.length(0));
    };
    std::size_t at = find("openat\\([^\n]*\"" + path + "\\.new\", [^\n]*O_CREAT[^\n]*= (\\d+)", 0);
    std::string file = m[1];
    at = find("fsync\\(" + file + "\\) += 0", at);
    at = find("rename\\(\"" + path + "\\.new\", \"" + path + "\"\\) += 0", at);
    at = find("openat\\([^\n]*\"" + dir.path.string() +
                  "\", O_RDONLY\\|O_CLOEXEC\\|O_DIRECTORY\\) += (\\d+)",
              at);
    std::string folder = m[1];
    find("fsync\\(" + folder + "\\) += 0", at);
    EXPECT_EQ(fileText(path), "# DODavadi options (written by the client)\nprobe.count = \"x\"\n");
}

TEST(OptionsDurability, NumbersIgnoreTheLocale) {
    TempFolder dir;
    std::string locales = dir.file("locales");
    std::filesystem::create_directories(locales);
    std::string make = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";
    ::setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", 2.5);
    EXPECT_STREQ(shown, "2,5"); // the locale is in force

    std::string path = dir.file("options.txt"), error;
    writeText(path, "a.half = 2.5\na.hex = 0x1.8p1\na.comma = 2,5\n");
    Settings s;
    EXPECT_TRUE(s.load(path, error));
    EXPECT_EQ(error, path + ", line 3: skipped, it is not name = value");
    Settings::Option o;
    o.group = "a";
    o.name = "half";
    o.type = Settings::Type::Number;
    o.defaultValue = Value(1);
    std::string warning;
    ASSERT_TRUE(s.declare(o, error, warning));
    EXPECT_EQ(s.get("a", "half").number, 2.5);
    ASSERT_TRUE(s.set("a", "half", Value(0.1), error));
    ASSERT_TRUE(s.save(error)) << error;
    std::string written = fileText(path);
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(
        written,
        "# DODavadi options (written by the client)\na.half = 0.10000000000000001\na.hex = 3\n");
}

} // namespace
} // namespace kr::script
