// Run-time defaults of the AddressSanitizer builds, linked into every program
// (tests, tools, fuzz targets); ASAN_OPTIONS still overrides them.
//
// intercept_tls_get_addr=0: the runtime's record of dynamic TLS blocks guesses
// a block's extent from a header that glibc 2.19 to 2.24 put before it. On
// later glibc the block is a plain heap block, and one that lands 16 bytes into
// a page is read as having such a header: the leak check then scans a made-up
// range and its tracer dies with signal 11 at exit. The only dynamic TLS here
// is that of libraries loaded at run time (the GL driver's LLVM), so nothing of
// ours is reachable only from it; without the record such a pointer could only
// show as a leak, never hide one.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
