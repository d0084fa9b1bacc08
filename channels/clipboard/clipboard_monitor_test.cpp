#include "channels/clipboard/clipboard_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/clipboard/clipboard_test_util.h"
#include "platform/clipboard/clipboard_test_util.h"

namespace app {
namespace {

using platform::clipboard_contents_t;

struct monitor_fixture_t : ::testing::Test {
  platform::test::memory_clipboard_t clipboard;
  clipboard_monitor_t monitor{clipboard, false};
  test::clipboard_listener_t listener;
};

TEST_F(monitor_fixture_t, changes_after_the_start_are_heard_once) {
  clipboard.external_write({"before", {}, {}});
  monitor.add_listener(&listener);
  EXPECT_TRUE(monitor.running());
  // The start leaves the clipboard alone and takes what it holds as seen.
  EXPECT_EQ(clipboard.writes, 0);
  monitor.poll();
  EXPECT_EQ(listener.heard(), 0u);
  clipboard.external_write({"abc", {}, {}});
  for (int i = 0; i < 20; ++i) monitor.poll();
  ASSERT_EQ(listener.texts.size(), 1u);
  EXPECT_EQ(listener.texts[0].format, 4u);
  EXPECT_EQ(listener.texts[0].size, 8u);
  EXPECT_EQ(decode_clipboard_text(listener.texts[0]), "abc");
  EXPECT_EQ(clipboard.reads, 1);
  // Files win over text on the same board.
  clipboard.external_write({"a.txt", {"/tmp/a.txt"}, {}});
  monitor.poll();
  EXPECT_EQ(listener.texts.size(), 1u);
  ASSERT_EQ(listener.files.size(), 1u);
  EXPECT_EQ(listener.files[0], std::vector<std::string>{"/tmp/a.txt"});
  monitor.remove_listener(&listener);
  EXPECT_FALSE(monitor.running());
}

TEST_F(monitor_fixture_t, the_first_listener_starts_and_the_last_stops) {
  test::clipboard_listener_t second;
  monitor.add_listener(&listener);
  monitor.add_listener(&second);
  monitor.remove_listener(&second);
  EXPECT_TRUE(monitor.running());
  // One that is not in the set stops nothing.
  monitor.remove_listener(&second);
  EXPECT_TRUE(monitor.running());
  clipboard.external_write({"x", {}, {}});
  monitor.poll();
  EXPECT_EQ(listener.heard(), 1u);
  EXPECT_EQ(second.heard(), 0u);
  monitor.remove_listener(&listener);
  EXPECT_FALSE(monitor.running());
}

TEST_F(monitor_fixture_t, the_sync_mode_allows_only_its_bits) {
  const struct {
    clipboard_sync_mode_t mode;
    clipboard_sync_mode_t flags;
    bool allowed;
  } cases[] = {{3, 3, true}, {1, 3, false}, {1, 1, true},  {2, 1, false},
               {2, 2, true}, {0, 0, true},  {0, 1, false}, {1, 0, true}};
  for (const auto& c : cases) {
    monitor.set_sync_mode(c.mode);
    EXPECT_EQ(monitor.sync_mode(), c.mode);
    EXPECT_EQ(monitor.allows(c.flags), c.allowed) << c.mode << " " << c.flags;
  }
}

TEST(clipboard_monitor, its_own_timer_polls_until_stopped) {
  platform::test::memory_clipboard_t clipboard;
  clipboard_monitor_t monitor(clipboard);
  test::clipboard_listener_t listener;
  monitor.add_listener(&listener);
  clipboard.external_write({"tick", {}, {}});
  for (int i = 0; i < 200 && listener.heard() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listener.heard(), 1u);
  monitor.remove_listener(&listener);
  clipboard.external_write({"tock", {}, {}});
  std::this_thread::sleep_for(clipboard_monitor_t::poll_interval * 3);
  EXPECT_EQ(listener.heard(), 1u);
}

}  // namespace
}  // namespace app
