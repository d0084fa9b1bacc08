/*
 * Runs the inotify backend on real temporary folders and the fake on made-up paths, watching both
 * through their descriptor as a poll loop would. Checks that expect a byte wait up to 5 seconds
 * but go on as soon as it arrives; most of those that expect silence have to wait out their
 * period.
 */
#include "platform/dir_events.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace platform {
namespace {

class temp_folder_t {
 public:
  temp_folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-events-XXXXXX");
    // mkdtemp fills in the X's in place, so pattern then holds the real name. On failure path
    // stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~temp_folder_t() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

// The wake bytes waiting now.
int pending_bytes(int fd) {
  // Counting consumes the bytes; the descriptor is non-blocking, so read stops giving 1 once none
  // is left.
  int count = 0;
  char c;
  while (count < 10000 && ::read(fd, &c, 1) == 1) ++count;
  return count;
}

TEST(dir_events, burst_gives_one_wake_byte_and_restart_moves_the_watch) {
  temp_folder_t first;
  temp_folder_t second;
  ASSERT_FALSE(first.path.empty());
  auto events = make_dir_events(std::chrono::milliseconds(200));
  // The parent exists but the folder does not, so adding the watch fails.
  EXPECT_FALSE(events->start(first.path + "/missing"));
  EXPECT_FALSE(events->is_watching());
  ASSERT_TRUE(events->start(first.path));
  for (int i = 0; i < 50; ++i) std::ofstream(first.path + "/f" + std::to_string(i)) << i;
  ASSERT_TRUE(readable_within(events->fd(), 5000));
  // Give a second batch time to show itself if the burst had split.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Two are allowed, since a slow machine may stretch the 50 writes beyond one 200 ms batch.
  EXPECT_LE(pending_bytes(events->fd()), 2);

  ASSERT_TRUE(events->start(second.path));
  std::ofstream(first.path + "/ignored") << 1;
  // 500 ms is more than twice the latency, so a byte from the first folder would have shown up by
  // then.
  EXPECT_FALSE(readable_within(events->fd(), 500)) << "the first folder is no longer watched";
  std::ofstream(second.path + "/seen") << 1;
  EXPECT_TRUE(readable_within(events->fd(), 5000));
  events->drain();
  EXPECT_FALSE(readable_within(events->fd(), 0));
  events->drain();  // empty: returns at once
  events->stop();
  EXPECT_FALSE(events->is_watching());
}

TEST(dir_events, fake_fires_only_while_watching) {
  fake_dir_events_t fake;
  fake.fire();
  EXPECT_FALSE(readable_within(fake.fd(), 0));
  EXPECT_FALSE(fake.start("/fail/here"));
  ASSERT_TRUE(fake.start("/some/dir"));
  fake.fire();
  EXPECT_TRUE(readable_within(fake.fd(), 0));
  fake.drain();
  EXPECT_FALSE(readable_within(fake.fd(), 0));
  EXPECT_EQ(fake.path(), "/some/dir");
  // The start that failed counts too.
  EXPECT_EQ(fake.starts(), 2);
}

}  // namespace
}  // namespace platform
