#include "base/system/env_helpers.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/display_test_util.h"

namespace {

std::string s(const base::string_t& t) { return t.c_str(); }

TEST(env_helpers_test, log2_floor) {
  struct case_t {
    uint32_t n;
    uint32_t k;
  };
  const case_t cases[] = {{0, 0xFFFFFFFFu}, {1, 0},    {2, 1},     {3, 1},
                          {4, 2},           {1023, 9}, {1024, 10}, {0xFFFFFFFFu, 31}};
  for (const case_t& c : cases) EXPECT_EQ(base::log2_floor(c.n), c.k) << c.n;
}

TEST(env_helpers_test, home_directory_of_the_password_entry) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(s(base::home_directory()), entry->pw_dir);
}

TEST(env_helpers_test, fixed_answers) {
  EXPECT_EQ(s(base::system_language()), "en");
  EXPECT_EQ(s(base::temp_directory()), s(base::temp_directory()));
  errno = EACCES;
  EXPECT_EQ(base::last_error_number(), EACCES);
}

TEST(env_helpers_test, sleep_ms_sleeps_at_least_that_long) {
  const auto start = std::chrono::steady_clock::now();
  base::sleep_ms(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(env_helpers_test, main_display_id) {
  platform::scripted_display_source_t source;
  EXPECT_EQ(base::main_display_id(), 0u);
  platform::display_info_t first;
  first.id = 7;
  platform::display_info_t second;
  second.id = 9;
  source.displays = {first, second};
  EXPECT_EQ(base::main_display_id(), 7u);
  source.displays[1].is_main = true;
  EXPECT_EQ(base::main_display_id(), 9u);
  source.list_error = 5;
  EXPECT_EQ(base::main_display_id(), 0u);
}

}  // namespace
