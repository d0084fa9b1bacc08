// The tests' own file-system root: a fixture that skipped its TearDown fails
// and still leaves nothing in /tmp; entries added after the TearDown go with
// the fixture.

#include "platform/root_test_util.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform::test {
namespace {

// Runs the fixture's steps by hand, as a derived fixture would.
class root_probe_t : public test_root_t {
 public:
  void TestBody() override {}
  void begin() {
    SetUp();
    made = root_;
  }
  void end() { TearDown(); }
  // Where the last probe's root was (a plain static: the failure check runs
  // its statement in a function of its own).
  static inline std::filesystem::path made;
};

TEST(test_root, a_skipped_teardown_fails_the_test_and_leaves_no_root) {
  EXPECT_NONFATAL_FAILURE(
      {
        root_probe_t probe;
        probe.begin();
        std::ofstream(root_probe_t::made / "entry") << "x";
      },
      "was not called");
  ASSERT_FALSE(root_probe_t::made.empty());
  EXPECT_FALSE(std::filesystem::exists(root_probe_t::made));
  EXPECT_EQ(::getenv("KORVANE_ROOT"), nullptr);
}

TEST(test_root, an_entry_added_after_the_teardown_goes_with_the_fixture) {
  {
    root_probe_t probe;
    probe.begin();
    probe.end();
    EXPECT_FALSE(std::filesystem::exists(root_probe_t::made));
    // A member of a derived fixture (they go after the TearDown) writes.
    std::filesystem::create_directories(root_probe_t::made / "run/korvane");
  }
  EXPECT_FALSE(std::filesystem::exists(root_probe_t::made));
}

}  // namespace
}  // namespace platform::test
