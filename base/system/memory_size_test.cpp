#include "base/system/memory_size.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/logging/log_test_util.h"
#include "platform/physical_memory.h"

namespace {

class memory_size_test : public base::test::log_fixture {
 protected:
  void TearDown() override {
    platform::set_physical_memory_reader(nullptr);
    log_fixture::TearDown();
  }
};

// What base adds to the platform's figure: a failure is logged.
TEST_F(memory_size_test, a_system_that_does_not_answer_is_logged) {
  platform::set_physical_memory_reader([]() -> std::uint64_t {
    errno = EIO;
    return 0;
  });
  EXPECT_EQ(base::physical_memory_bytes(), 0u);
  EXPECT_NE(
      contents().find("cannot read the physical memory size (errno " + std::to_string(EIO) + ")"),
      std::string::npos)
      << contents();
}

TEST_F(memory_size_test, an_answer_is_passed_on_without_a_line) {
  platform::set_physical_memory_reader([]() -> std::uint64_t { return 8ull << 30; });
  EXPECT_EQ(base::physical_memory_bytes(), 8ull << 30);
  EXPECT_EQ(contents().find("physical memory"), std::string::npos) << contents();
}

}  // namespace
