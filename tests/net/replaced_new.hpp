// The global operator new and delete of a test program replaced by a pair of
// functions, `allocate(size)` (throwing std::bad_alloc) and `release(block)`,
// for the headers that watch or count the heap; each program includes one
// such header in one file.
#pragma once

#include <cstddef>
#include <new>

#define KW_REPLACE_OPERATOR_NEW(allocate, release)                                                 \
    void* operator new(std::size_t n) { return allocate(n); }                                      \
    void* operator new[](std::size_t n) { return allocate(n); }                                    \
    void* operator new(std::size_t n, const std::nothrow_t&) noexcept {                            \
        try {                                                                                      \
            return allocate(n);                                                                    \
        } catch (...) {                                                                            \
            return nullptr;                                                                        \
        }                                                                                          \
    }                                                                                              \
    void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {                        \
        return operator new(n, t);                                                                 \
    }                                                                                              \
    void operator delete(void* p) noexcept { release(p); }                                         \
    void operator delete[](void* p) noexcept { release(p); }                                       \
    void operator delete(void* p, std::size_t) noexcept { release(p); }                            \
    void operator delete[](void* p, std::size_t) noexcept { release(p); }                          \
    void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }                  \
    void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
