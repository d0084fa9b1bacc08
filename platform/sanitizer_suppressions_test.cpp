#include <gtest/gtest.h>

#include <sstream>
#include <string>

// What ThreadSanitizer builds of this test binary leave to the libraries
// that are not built with it:
// - Xlib (1.8), when a server goes away in the middle of a request, gives up
//   the display lock in its I/O error path and once more on the way out of
//   the request: its own bookkeeping of a connection it has given up.
// - libpulse publishes its lazily made mutexes and main-loop state through
//   atomics ThreadSanitizer cannot see, so their first use on another thread
//   reads as a race.
// - Mesa's software rasteriser (swrast_dri.so, llvmpipe) hands work to its
//   own threads through its own primitives and tears their mutexes down
//   the same way.
extern "C" const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\n"
         "race:libpulsecommon\n"
         "race:libpulse.so\n"
         "race:swrast_dri.so\n"
         "mutex:swrast_dri.so\n";
}

// A suppression that named our own code would hide its races: every line must
// name one of the outside libraries above, by its shared object.
TEST(sanitizer_suppressions, name_only_outside_libraries) {
  std::istringstream lines(__tsan_default_suppressions());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    ++count;
    const bool outside = line.find("libX11") != std::string::npos ||
                         line.find("libpulse") != std::string::npos ||
                         line.find("swrast_dri") != std::string::npos;
    EXPECT_TRUE(outside) << line;
    EXPECT_EQ(line.find("korvane"), std::string::npos) << line;
  }
  EXPECT_GT(count, 0);
}
