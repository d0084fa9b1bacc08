#include "platform/display/monitors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/display/monitors_test_util.h"
#include "platform/environment_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using platform::monitor_t;
using platform::rect_t;
using platform::test::make_monitor;

std::vector<std::uint32_t> ids(const std::vector<monitor_t>& monitors) {
  std::vector<std::uint32_t> out;
  for (const monitor_t& m : monitors) out.push_back(m.id);
  return out;
}

TEST(monitors, ordered_by_left_edge_with_one_main) {
  struct case_t {
    const char* what;
    std::vector<monitor_t> in;
    std::vector<std::uint32_t> order;
    std::uint32_t main;
  };
  const case_t cases[] = {
      {"flagged main wins",
       {make_monitor(3, {1920, 0, 3840, 1080}, true), make_monitor(1, {0, 0, 1920, 1080})},
       {1, 3},
       3},
      {"else the one at the origin",
       {make_monitor(5, {-1280, 0, 0, 1024}), make_monitor(2, {0, 0, 1920, 1080})},
       {5, 2},
       2},
      {"else the first by left edge",
       {make_monitor(9, {2000, 0, 2800, 600}), make_monitor(8, {100, 50, 900, 650})},
       {8, 9},
       8},
      {"same left edge: by top",
       {make_monitor(4, {0, 1080, 1920, 2160}), make_monitor(6, {0, 0, 1920, 1080})},
       {6, 4},
       6},
      {"two flagged: only the first keeps it",
       {make_monitor(7, {0, 0, 10, 10}, true), make_monitor(1, {10, 0, 20, 10}, true)},
       {7, 1},
       7},
  };
  for (const case_t& c : cases) {
    std::vector<monitor_t> monitors = c.in;
    platform::order_monitors(monitors);
    EXPECT_EQ(ids(monitors), c.order) << c.what;
    int mains = 0;
    for (const monitor_t& m : monitors) mains += m.is_main ? 1 : 0;
    EXPECT_EQ(mains, 1) << c.what;
    const monitor_t* main = platform::find_monitor(monitors, "");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->id, c.main) << c.what;
  }
  EXPECT_EQ(platform::monitor_name(2), "screen_2");
  std::vector<monitor_t> none;
  EXPECT_EQ(platform::find_monitor(none, ""), nullptr);
  std::vector<monitor_t> one{make_monitor(2, {0, 0, 1, 1}, true)};
  EXPECT_EQ(platform::find_monitor(one, "screen_2"), &one[0]);
  EXPECT_EQ(platform::find_monitor(one, "screen_3"), nullptr);
}

// A window counts for the monitor that shows the most of it.
TEST(monitors, a_window_belongs_to_the_monitor_sharing_most_of_it) {
  std::vector<monitor_t> monitors = {make_monitor(1, {0, 0, 1000, 800}),
                                     make_monitor(2, {1000, 0, 2000, 800})};
  platform::order_monitors(monitors);
  struct case_t {
    rect_t window;
    std::uint32_t id;  // 0: none
  };
  const std::vector<case_t> cases = {
      {{10, 10, 200, 200}, 1},   {{1500, 100, 1600, 200}, 2},
      {{900, 0, 1200, 100}, 2},                          // more on the right one
      {{700, 0, 1200, 100}, 1},                          // more on the left one
      {{900, 0, 1100, 100}, 1},                          // a tie: the first
      {{2000, 0, 2100, 100}, 0},                         // right of every monitor
      {{-300, -300, -1, -1}, 0}, {{50, 50, 50, 90}, 0},  // empty
  };
  for (const case_t& c : cases) {
    const monitor_t* found = platform::monitor_of_window(monitors, c.window);
    EXPECT_EQ(found ? found->id : 0u, c.id) << c.window.left << "," << c.window.right;
  }
  EXPECT_EQ(platform::monitor_of_window({}, {0, 0, 10, 10}), nullptr);
}

TEST(monitors, scripted_source_tells_its_watchers_until_the_watch_goes) {
  platform::test::scripted_monitor_source_t source;
  int told = 0;
  {
    auto watch = source.watch([&] { ++told; });
    source.set({make_monitor(2, {1920, 0, 3840, 1080}), make_monitor(1, {0, 0, 1920, 1080})});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(ids(source.monitors()), (std::vector<std::uint32_t>{1, 2}));
  }
  source.set({});
  EXPECT_EQ(told, 1);
  EXPECT_EQ(source.watch_count(), 0);
}

TEST(monitors, x11_lists_randr_monitors_left_to_right_and_reports_changes) {
  platform::test::xvfb_server_t server("1920x1080x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  auto source = platform::make_x11_monitor_source();
  auto single = source->monitors();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].bounds, (rect_t{0, 0, 1920, 1080}));
  EXPECT_TRUE(single[0].is_main);
  EXPECT_EQ(single[0].name, platform::monitor_name(single[0].id));

  std::atomic<int> changes{0};
  auto watch = source->watch([&] { ++changes; });
  ASSERT_NE(watch, nullptr);
  platform::test::x_client_t client;
  const RROutput output = client.first_output();
  // The right half keeps the output; the left half is a virtual monitor.
  ASSERT_TRUE(client.set_monitor("RIGHT", 960, 0, 960, 1080, output));
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 960, 1080));
  auto two = source->monitors();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].bounds, (rect_t{0, 0, 960, 1080}));
  EXPECT_EQ(two[1].bounds, (rect_t{960, 0, 1920, 1080}));
  EXPECT_EQ(two[1].id, static_cast<std::uint32_t>(output));
  EXPECT_NE(two[0].name, two[1].name);
  EXPECT_TRUE(two[0].is_main);
  EXPECT_FALSE(two[1].is_main);
  for (int round = 0; round < 100 && changes.load() == 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(changes.load(), 0);
}

// Qt sends client messages to the root as it shows a window: were they a
// change, every overlay shown would make the overlays anew.
TEST(monitors, x11_watch_takes_no_message_to_the_root_for_a_change) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  auto source = platform::make_x11_monitor_source();
  std::atomic<int> changes{0};
  auto watch = source->watch([&] { ++changes; });
  ASSERT_NE(watch, nullptr);
  platform::test::x_client_t client;
  for (int i = 0; i < 5; ++i) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = client.root();
    message.xclient.message_type = XInternAtom(client.display(), "_NET_WM_STATE", False);
    message.xclient.format = 32;
    XSendEvent(client.display(), client.root(), False,
               StructureNotifyMask | SubstructureNotifyMask | SubstructureRedirectMask, &message);
  }
  XSync(client.display(), False);
  // The watch wakes at once for what reaches it; a miss here only makes
  // the test pass wrongly, never fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(changes.load(), 0);
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 320, 480));
  for (int round = 0; round < 500 && changes.load() == 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(changes.load(), 0);
}

TEST(monitors, x11_without_a_server_lists_nothing) {
  platform::test::scoped_env_t display("DISPLAY", std::nullopt);
  auto source = platform::make_x11_monitor_source();
  EXPECT_TRUE(source->monitors().empty());
  EXPECT_EQ(source->watch([] {}), nullptr);
}

}  // namespace
