// A watch over the heap for one secret: every block of operator new is kept
// in one list, so that the live heap can be searched for the secret and each
// block searched as it is freed. It replaces the global operator new and
// delete, so it is included by one file of a test program, and never in a
// ThreadSanitizer build (whose runtime defines them too).
#pragma once

#include "tests/net/replaced_new.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace heapwatch {

struct alignas(16) Block {
    Block* prev;
    Block* next;
    std::size_t size;
};
inline Block blocks{&blocks, &blocks, 0};
inline std::atomic_flag blockLock = ATOMIC_FLAG_INIT;
inline char watched[1024];          // the secret, outside the heap
inline std::size_t watchedSize = 0; // 0: nothing watched
inline std::atomic<int> freedHolding{0};

// Whether the bytes hold the watched secret.
inline bool holds(const void* data, std::size_t size) {
    return watchedSize && size >= watchedSize &&
           ::memmem(data, size, watched, watchedSize) != nullptr;
}

// Starts watching the first `length` bytes of `watched`, counting freed
// blocks from zero.
inline void watch(std::size_t length) {
    freedHolding = 0;
    watchedSize = length;
}
inline void stop() { watchedSize = 0; }
inline std::string_view secret(std::size_t length) { return {watched, length}; }

struct Locked {
    Locked() {
        while (blockLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { blockLock.clear(std::memory_order_release); }
};

inline void* allocate(std::size_t n) {
    Block* b = static_cast<Block*>(std::malloc(sizeof(Block) + n));
    if (!b) throw std::bad_alloc();
    b->size = n;
    Locked l;
    b->prev = &blocks, b->next = blocks.next;
    blocks.next->prev = b, blocks.next = b;
    return b + 1;
}

inline void release(void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    {
        Locked l;
        if (holds(p, b->size)) ++freedHolding;
        b->prev->next = b->next, b->next->prev = b->prev;
    }
    std::free(b);
}

// The live blocks that hold the secret.
inline int liveHolding() {
    Locked l;
    int n = 0;
    for (Block* b = blocks.next; b != &blocks; b = b->next) n += holds(b + 1, b->size);
    return n;
}

} // namespace heapwatch

KW_REPLACE_OPERATOR_NEW(heapwatch::allocate, heapwatch::release)
