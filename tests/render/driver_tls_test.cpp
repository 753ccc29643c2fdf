// The leak check of the AddressSanitizer build survives a dynamic TLS block
// (of a library loaded at run time, like the GL driver) that lands 16 bytes
// into a page, where the runtime would take the heap block's header for the
// extent of the block and scan a made-up range.
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>
#include <thread>
#include <vector>

namespace {

using SlotFn = long* (*)();

// Takes heap blocks of the size of the library's TLS block until the next one
// of that size would start 16 bytes into a page, then makes this thread's
// block. Returns its page offset.
std::uintptr_t placeBlock(SlotFn slot, std::vector<void*>& held) {
    void* last = nullptr;
    for (int i = 0; i < 1 << 16; ++i) {
        void* p = std::malloc(sizeof(long) * 4);
        held.push_back(p);
        const auto step = std::uintptr_t(p) - std::uintptr_t(last);
        last = p;
        if ((std::uintptr_t(p) + step) % 4096 == 16) break;
    }
    return std::uintptr_t(slot()) % 4096;
}

TEST(DriverTls, LeakCheckSurvivesABlockSixteenBytesIntoAPage) {
    void* library = dlopen(KW_DRIVER_TLS_PROBE, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto slot = reinterpret_cast<SlotFn>(dlsym(library, "driverTlsSlot"));
    ASSERT_NE(slot, nullptr);
    // Each new thread makes a block of its own; the check runs while the
    // thread that placed one at offset 16 is alive.
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        std::thread([&] {
            std::vector<void*> held;
            placed = placeBlock(slot, held) == 16;
            if (placed) __lsan_do_recoverable_leak_check();
            for (void* p : held) std::free(p);
        }).join();
    }
    EXPECT_TRUE(placed) << "no TLS block was placed 16 bytes into a page";
}

} // namespace
