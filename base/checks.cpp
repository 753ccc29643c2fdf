// The stop of a failed misuse check.
#include "base/checks.hpp"

#include <cstdio>
#include <cstdlib>

namespace kw {

void misuse(const char* text, const char* file, int line) {
    std::fprintf(stderr, "misuse: %s (%s:%d)\n", text, file, line);
    std::abort();
}

} // namespace kw
