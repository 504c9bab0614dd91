// AddressSanitizer defaults for the fuzz targets, for speed: no call stack
// recorded at each allocation (set ASAN_OPTIONS=malloc_context_size=30 to
// see where a block was allocated and freed when reproducing a crash), and
// a small quarantine of freed blocks (a use after free is still caught in
// these short runs, and the pages freed stay in the cache).
extern "C" const char* __asan_default_options() { return "malloc_context_size=0:quarantine_size_mb=16"; }
