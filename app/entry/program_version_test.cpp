#include "app/entry/program_version.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace app {
namespace {

TEST(program_version, record_and_publication) {
  const base::version_t version = korvane_version();
  EXPECT_EQ(version.to_string(), "9.0.0");
  EXPECT_EQ(version.build, 20250205153009ull);
  EXPECT_STREQ(version.branch, "release/mac_9.0.x");
  ASSERT_EQ(std::strlen(version.revision), 40u);
  for (const char* c = version.revision; *c != '\0'; ++c) EXPECT_TRUE(std::isxdigit(*c)) << *c;

  publish_program_version();
  EXPECT_EQ(base::program_version().packed(), version.packed());
  EXPECT_EQ(base::program_version().build, version.build);
  EXPECT_STREQ(key_prefix(), "tq");
}

}  // namespace
}  // namespace app
