#include <gtest/gtest.h>

// The sanitizers' defaults for every test program (the environment's options come after them).
// LeakSanitizer's record of dynamic TLS, kept by intercepting __tls_get_addr, goes stale for the
// plug-in and module libraries the tests load and unload: clang 14's leak check at exit then
// scans a range beginning near address 0 ("DTLS 6 at 0x7ac3-0x4d00008bc5") and its tracer crashes
// ("Tracer caught signal 11"), about one run in ten of the shell tests on a busy machine. Without
// the interception dynamic TLS is not scanned; no test keeps objects reachable only from there.
// Builds without AddressSanitizer never call this.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
