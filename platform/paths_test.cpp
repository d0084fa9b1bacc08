#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct root_guard_t {
  explicit root_guard_t(const char* value) {
    if (value)
      ::setenv("KORVANE_ROOT", value, 1);
    else
      ::unsetenv("KORVANE_ROOT");
  }
  ~root_guard_t() { ::unsetenv("KORVANE_ROOT"); }
};

TEST(paths, system_path_under_root) {
  struct case_t {
    const char* root;
    const char* path;
    const char* expected;
  };
  const case_t cases[] = {
      {nullptr, "/etc/korvane", "/etc/korvane"},
      {"", "/etc/korvane", "/etc/korvane"},
      {"/tmp/t1", "/etc/korvane", "/tmp/t1/etc/korvane"},
      {"/tmp/t1/", "/var/log/x.trace", "/tmp/t1/var/log/x.trace"},
      {"/tmp/t1", "relative", "/tmp/t1/relative"},
  };
  for (const auto& c : cases) {
    root_guard_t guard(c.root);
    EXPECT_EQ(platform::system_path(c.path), c.expected) << (c.root ? c.root : "(unset)");
  }
}

}  // namespace
