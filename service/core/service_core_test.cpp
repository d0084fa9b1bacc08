#include "service/core/service_core.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(service_core, client_path_names_the_version_and_the_system) {
  struct case_t {
    std::uint32_t os_code;
    const char* suffix;
    const char* expected;
  };
  const case_t cases[] = {
      {0, "", "korvane/9.0.1/unknown"},
      {2, "", "korvane/9.0.1/linux"},
      {4, "", "korvane/9.0.1/macos"},
      {6, "", "korvane/9.0.1/android"},
      {7, "", "korvane/9.0.1"},
      {4, "b", "korvane/9.0.1b/macos"},
      {4, nullptr, "korvane/9.0.1/macos"},
  };
  for (const case_t& c : cases) {
    EXPECT_STREQ(service_core_t::client_path_for(9, 0, 1, c.suffix, c.os_code).c_str(), c.expected);
  }
  // What the relay sees from this build.
  EXPECT_STREQ(service_core_t::client_path().c_str(), "korvane/9.0.0/macos");
}

}  // namespace
}  // namespace app
