// Crash reports: with `--crashes` naming a folder, the first crash of the
// process writes "falha-YYYYMMDD-HHMMSS.txt" (version, code, module and
// offset) and ".dmp" (signal, registers, stack bytes, backtrace and the
// memory map) there, with "_02", "_03", ... behind the time when a report of
// that second is there; threads that crash meanwhile wait for it. The next
// start shows the newest report once and keeps the five newest. Codes follow
// the Windows exception codes, so reports of every system read alike:
// 0xC0000005 access violation (SIGSEGV, SIGBUS), 0xC000001D illegal
// instruction, 0xC0000094 division by zero (SIGFPE), 0x80000003 breakpoint
// (SIGTRAP), 0xC0000409 abort, 0xE04B5243 a call of std::terminate.
#pragma once

#include <string>
#include <vector>

namespace kr::app {

inline constexpr unsigned kTerminateCode = 0xE04B5243u;

// Creates the folder, installs the signal handlers (on an alternate stack,
// so that a stack overflow is reported too: the calling thread's is made
// here, every other thread's by kw::startThread) and the terminate handler, and
// removes every report but the five newest. Nothing is installed when the
// folder's full path is too long for the handler's buffers.
void installCrashHandler(const std::string& folder, const std::string& title);

// The crash texts of the folder ("falha-*.txt"), newest first.
std::vector<std::string> listCrashTexts(const std::string& folder);
// The newest crash report not shown yet: its file name, a line feed and its
// text; empty when there is none or it was shown (the marker "visto" names
// the last one shown, and is written here).
std::string readLastCrash(const std::string& folder);

} // namespace kr::app
