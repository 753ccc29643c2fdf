// Heap allocations counted while a benchmark measures: the program's
// operator new (allocation_counter.cpp) adds one to `allocations` for each
// allocation made while `counting` is on.
#pragma once

#include <atomic>
#include <cstdint>

namespace kwbench {

extern std::atomic<bool> counting;
extern std::atomic<std::uint64_t> allocations;

} // namespace kwbench
