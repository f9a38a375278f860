// Defaults of the address sanitizer's run-time options for every program of a sanitizer build
// (the environment's ASAN_OPTIONS still override them one by one).
//
// intercept_tls_get_addr=0: the sanitizer's own record of thread-local blocks, taken from the
// calls to __tls_get_addr, goes wrong for the blocks of database client libraries loaded at run
// time (seen with the Firebird client under ctest: a block recorded as starting near address 0).
// The leak check at exit then reads that range and crashes instead of reporting. Without the
// record, the blocks are still found as heap memory reached from each thread's own TLS, so no
// leak goes unseen.
extern "C" const char* __asan_default_options() {  // NOLINT(readability-identifier-naming)
  return "intercept_tls_get_addr=0";
}
