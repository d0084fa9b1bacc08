/*
 * Tests the parser on fixed text, the probe on a made-up stats file below a test root, and the
 * probe again on the real disk counters. The made-up file gives exact control over what changes
 * between samples, while the last test shows that real writes move the counters.
 */
#include "platform/input/disk_activity_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root_test_util.h"

namespace {

TEST(disk_activity, diskstats_lines_are_summed_in_bytes) {
  struct case_t {
    const char* text;
    std::optional<platform::disk_totals_t> totals;
  };
  // The cases cover two lines summed, columns beyond the tenth, a line one field short, a bad
  // number and blank input. In the bad number case the sda line is dropped whole and sdb alone
  // counts: 4 * 512 = 2048 read and 8 * 512 = 4096 written.
  const case_t cases[] = {
      {" 253       0 vda 1000 10 2000 300 400 20 3000 500 0 600 700\n"
       " 253       1 vda1 900 10 1800 300 400 20 2900 500 0 600 700\n",
       platform::disk_totals_t{(2000 + 1800) * 512ull, (3000 + 2900) * 512ull}},
      {"   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
       platform::disk_totals_t{10 * 512ull, 0}},
      {"8 0 sda 1 2 3 4 5 6", std::nullopt},
      {"8 0 sda 1 2 x 4 5 6 7 8 9 10\n8 1 sdb 1 2 4 4 5 6 8 8 9 10",
       platform::disk_totals_t{2048, 4096}},
      {"", std::nullopt},
      {"\n\n\t\n", std::nullopt},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(platform::parse_diskstats(c.text), c.totals) << c.text;
  }
}

class disk_probe_root : public platform::test::test_root_t {
 protected:
  // The sectors read stay at 8, so a change between samples comes from the written count alone.
  void write_stats(int sectors_written) {
    write("proc/diskstats",
          " 8 0 sda 1 0 8 0 1 0 " + std::to_string(sectors_written) + " 0 0 0 0\n");
  }
};

TEST_F(disk_probe_root, first_sample_is_the_baseline_then_changes_count) {
  platform::disk_activity_probe_t probe;
  write_stats(10);
  EXPECT_EQ(probe.sample(), false);
  // The file is unchanged, so this shows that an equal second reading is no activity.
  EXPECT_EQ(probe.sample(), false);
  write_stats(11);
  // One more sector is enough: 10 * 512 = 5120 becomes 11 * 512 = 5632.
  EXPECT_EQ(probe.sample(), true);
  EXPECT_EQ(probe.last().written_bytes, 11u * 512u);
  EXPECT_EQ(probe.sample(), false);
  std::filesystem::remove(root_ / "proc/diskstats");
  // Unreadable counters give no answer, which differs from false for idle disks.
  EXPECT_EQ(probe.sample(), std::nullopt);
}

TEST(disk_activity, a_written_and_synced_file_shows_as_activity) {
  std::ifstream stats("/proc/diskstats");
  if (!stats) GTEST_SKIP() << "no /proc/diskstats";
  // A file beside the test binary's working directory lies on a disk, not
  // in memory (a tmpfs would show nothing).
  const std::string path = "disk_activity_probe_test.tmp";
  platform::disk_activity_probe_t probe;
  // Sets the baseline; without it the first round could not report a change.
  ASSERT_TRUE(probe.sample().has_value());
  bool seen = false;
  // Several rounds are allowed, and the loop ends at the first one that shows activity.
  for (int round = 0; round < 20 && !seen; ++round) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string data(64 * 1024, static_cast<char>('a' + round));
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Without the sync the data could stay in the page cache and the disk counters would not move
    // yet.
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    seen = probe.sample().value_or(false);
  }
  ::unlink(path.c_str());
  EXPECT_TRUE(seen);
}

}  // namespace
