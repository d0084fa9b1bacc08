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

TEST(paths, root_variable_honoured_by_a_root_process_only_with_the_seam) {
  struct case_t {
    const char* variable;
    bool root_process;
    bool seam;
    const char* expected;
  };
  const case_t cases[] = {
      {"/tmp/t1/", false, false, "/tmp/t1"},
      {"/tmp/t1", false, true, "/tmp/t1"},
      {"/tmp/t1", true, false, ""},
      {"/tmp/t1", true, true, "/tmp/t1"},
      {nullptr, false, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::choose_file_system_root(c.variable, c.root_process, c.seam), c.expected)
        << c.variable << " root " << c.root_process << " seam " << c.seam;
}

}  // namespace
