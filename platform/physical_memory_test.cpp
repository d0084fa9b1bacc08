#include "platform/physical_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// /proc/meminfo's MemTotal comes from the same kernel figure as sysconf.
TEST(memory_size, matches_meminfo_total) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t total_kib = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> total_kib;
      break;
    }
    meminfo.ignore(1 << 16, '\n');
  }
  ASSERT_GT(total_kib, 0u);
  const std::uint64_t bytes = platform::physical_memory_bytes();
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(bytes % page, 0u);
  const std::uint64_t expected = total_kib * 1024;
  EXPECT_LE(bytes > expected ? bytes - expected : expected - bytes, page);
}

}  // namespace
