#include "app/files/user_file_guard.h"

#include <gtest/gtest.h>

namespace {

TEST(user_file_guard_test, always_allows_writing) {
  app::user_file_guard_t guard;
  EXPECT_TRUE(guard.ok());
}

}  // namespace
