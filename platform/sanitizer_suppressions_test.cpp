// What ThreadSanitizer builds of this test binary leave to the libraries
// that are not built with it:
// - Xlib (1.8), when a server goes away in the middle of a request, gives up
//   the display lock in its I/O error path and once more on the way out of
//   the request: its own bookkeeping of a connection it has given up.
// - libpulse publishes its lazily made mutexes and main-loop state through
//   atomics ThreadSanitizer cannot see, so their first use on another thread
//   reads as a race.
extern "C" const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\n"
         "race:libpulsecommon\n"
         "race:libpulse.so\n";
}
