#include <gtest/gtest.h>

#include <sstream>
#include <string>

// What ThreadSanitizer builds of this test binary leave to Mesa: its
// software rasteriser (swrast_dri.so, llvmpipe), which draws the GL
// renderer's tests, hands work to its own threads through its own
// primitives and tears their mutexes down the same way.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "mutex:swrast_dri.so\n";
}

// A suppression that named our own code would hide its races.
TEST(render_sanitizer_suppressions, name_only_mesa) {
  std::istringstream lines(__tsan_default_suppressions());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    EXPECT_NE(line.find("swrast_dri.so"), std::string::npos) << line;
  }
}
