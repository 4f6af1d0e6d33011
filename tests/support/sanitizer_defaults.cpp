// Linked into every test program of a sanitizer build, and into the tool
// the tests run.
//
// LeakSanitizer's walk of the threads at exit crashes ("Tracer caught signal
// 11") on a stale dynamic-TLS record that libraries loaded at run time leave
// behind (Qt's image plug-ins, OpenEXR's thread pool), after every check has
// passed. Not intercepting __tls_get_addr keeps the leak check itself. Options
// in ASAN_OPTIONS still take precedence.
// Weak, so that a test with options of its own keeps them.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
