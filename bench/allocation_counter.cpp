// The replaced global operator new of the benchmarks that count allocations.
#include "bench/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace kwbench {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};

} // namespace kwbench

void* operator new(std::size_t n) {
    if (kwbench::counting.load(std::memory_order_relaxed))
        kwbench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new above allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
