// Debug checks of caller misuse (a pop without its push, a frame ended with
// its stacks still pushed, a driver re-entered from its own listener): in a
// build with KW_CHECKS a broken rule stops the program with its text, so
// tests catch it; elsewhere the callee's tolerant behaviour stands, which
// each use describes.
#pragma once

#ifndef KW_CHECKS
#define KW_CHECKS 0
#endif

namespace kw {

// Prints "misuse: TEXT (FILE:LINE)" to the standard error and aborts.
[[noreturn]] void misuse(const char* text, const char* file, int line);

// True in a build whose checks are on.
constexpr bool kChecks = KW_CHECKS != 0;

} // namespace kw

#if KW_CHECKS
#define KW_CHECK(condition, text) ((condition) ? void(0) : ::kw::misuse(text, __FILE__, __LINE__))
#else
#define KW_CHECK(condition, text) ((void)0)
#endif
