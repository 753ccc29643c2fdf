// The live bytes of operator new and their peak, for tests and benchmarks of
// what a part holds. It replaces the global operator new and delete, so it is
// included by one file of a program, and never in a ThreadSanitizer build
// (whose runtime defines them too).
#pragma once

#include "tests/net/replaced_new.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace heap {

inline std::atomic<std::int64_t> live{0}, peak{0};

inline void* take(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::int64_t now = live += static_cast<std::int64_t>(::malloc_usable_size(p));
    for (std::int64_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}

inline void give(void* p) {
    if (!p) return;
    live -= static_cast<std::int64_t>(::malloc_usable_size(p));
    std::free(p);
}

// Starts a new peak from the live bytes and returns them.
inline std::int64_t mark() { return peak = live.load(); }

} // namespace heap

KW_REPLACE_OPERATOR_NEW(heap::take, heap::give)
