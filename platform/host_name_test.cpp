/*
 * Compares host_name() with a direct gethostname call, then checks that an override replaces the
 * answer and that clearing it restores the system's.
 */
#include "platform/host_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(host_name, system_answer_and_override) {
  char expected[256] = {};
  ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
  EXPECT_EQ(platform::host_name(), expected);

  platform::set_host_name_override("Build-Box.example.org");
  EXPECT_EQ(platform::host_name(), "Build-Box.example.org");
  platform::set_host_name_override(std::nullopt);
  EXPECT_EQ(platform::host_name(), expected);
}

}  // namespace
