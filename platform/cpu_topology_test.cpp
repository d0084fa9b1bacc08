/*
 * Checks the list parser against a table of texts, the system calls against the running machine,
 * and the file-based answers against a small /sys and /proc written below a test root. Results
 * from the real machine are only held to bounds, since they differ between machines; the written
 * files allow exact numbers.
 */
#include "platform/cpu_topology.h"

#include <gtest/gtest.h>

#include "platform/cpu_brand.h"
#include "platform/root_test_util.h"

namespace {

TEST(cpu_count, kernel_cpu_lists) {
  struct {
    const char* text;
    std::optional<std::uint32_t> expected;
  } const cases[] = {
      {"0-3", 4},
      {"0-3,8,10-11\n", 7},
      {"5", 1},
      {"", std::nullopt},
      {"3-1", std::nullopt},
      {"0,", std::nullopt},
      {"a-b", std::nullopt},
      {"0-", std::nullopt},
  };
  // The text is printed on failure, as the loop would otherwise hide which case it was.
  for (const auto& c : cases) EXPECT_EQ(platform::count_cpu_list(c.text), c.expected) << c.text;
}

TEST(cpu_count, system_answers_are_positive) {
  auto logical = platform::logical_processor_count();
  ASSERT_TRUE(logical.has_value());
  EXPECT_GE(*logical, 1u);
  auto cores = platform::physical_core_count();
  // Some systems do not expose the core topology, so a missing count is accepted.
  if (cores) {
    EXPECT_LE(*cores, *logical);
  }
  auto allowed = platform::allowed_processor_count();
  ASSERT_TRUE(allowed.has_value());
  EXPECT_GE(*allowed, 1u);
}

class cpu_files_t : public platform::test::test_root_t {};

// Both read the system's files through the path seam.
TEST_F(cpu_files_t, topology_and_brand_come_from_the_files_below_the_root) {
  write("sys/devices/system/cpu/online", "0-3\n");
  // Two cores with two threads each, in one package.
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    // cpu / 2 gives the core ids 0, 0, 1 and 1, so four processors must collapse into two cores.
    write(dir + "core_id", std::to_string(cpu / 2) + "\n");
    write(dir + "physical_package_id", "0\n");
  }
  write("sys/devices/cpu_core/cpus", "0-1\n");
  // The tab before the colon and the space after it make sure that key and value are both trimmed.
  write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU 9000\n\n");
  EXPECT_EQ(platform::physical_core_count(), std::optional<std::uint32_t>(2));
  EXPECT_EQ(platform::performance_logical_count(), std::optional<std::uint32_t>(2));
  EXPECT_EQ(platform::cpu_brand(), "Test CPU 9000");
}

TEST_F(cpu_files_t, missing_files_give_no_answer) {
  EXPECT_EQ(platform::physical_core_count(), std::nullopt);
  EXPECT_EQ(platform::performance_logical_count(), std::nullopt);
  EXPECT_EQ(platform::cpu_brand(), "");
}

}  // namespace
