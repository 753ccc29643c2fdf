// A library loaded at run time with a thread-local block of its own, as the
// GL driver's LLVM has: each thread's first use takes a dynamic TLS block
// from the heap.
extern "C" long* driverTlsSlot() {
    static thread_local long slot[4];
    return slot;
}
