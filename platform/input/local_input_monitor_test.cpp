#include "platform/input/local_input_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock_source.h"
#include "platform/display/cursor_test_util.h"
#include "platform/display/monitors_test_util.h"
#include "platform/input/input_test_util.h"

namespace {

using event_t = platform::test::recording_local_input_listener_t::event_t;
using platform::point_t;

class scripted_focus_source_t : public platform::i_focused_window_source_t {
 public:
  std::optional<platform::rect_t> focused_window() override {
    std::lock_guard<std::mutex> guard(lock);
    return window;
  }
  void set(std::optional<platform::rect_t> to) {
    std::lock_guard<std::mutex> guard(lock);
    window = to;
  }

 private:
  std::mutex lock;
  std::optional<platform::rect_t> window;
};

class local_input_monitor : public ::testing::Test {
 protected:
  local_input_monitor() : clock_guard_(clock_) {
    cursor_.image = platform::test::scripted_cursor_source_t::solid(8, 8, 0x40);
    cursor_.where = point_t{10, 20};
    layout_.layout = platform::keyboard_layout_t{};
    layout_.layout->layout = "us";
    monitors_.set({platform::test::make_monitor(7, {0, 0, 1920, 1080})});
    sources_.activity = &activity_;
    sources_.cursor = &cursor_;
    sources_.layout = &layout_;
    sources_.layout_id = [](const platform::keyboard_layout_t& l) -> std::uint32_t {
      return l.layout == "us" ? 1 : l.layout == "de" ? 2 : 0;
    };
    sources_.monitors = &monitors_;
    sources_.disk = &disk_;
  }

  // Polls until the poll counter reaches a multiple of `n` (at most n polls).
  void poll_to_multiple(platform::local_input_monitor_t& monitor, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      monitor.poll();
      if (monitor.polls() % n == 0) return;
    }
  }

  platform::manual_clock_source_t clock_{10'000'000};
  platform::scoped_clock_source_t clock_guard_;
  platform::test::counting_activity_source_t activity_;
  platform::test::scripted_cursor_source_t cursor_;
  platform::test::scripted_layout_source_t layout_;
  platform::test::scripted_monitor_source_t monitors_;
  platform::test::scripted_disk_probe_t disk_;
  platform::local_input_sources_t sources_;
  platform::test::recording_local_input_listener_t listener_;
};

TEST_F(local_input_monitor, starts_idle_and_local_activity_counts_at_the_next_32nd_poll) {
  platform::local_input_monitor_t monitor(sources_);
  EXPECT_TRUE(monitor.local_input_idle());
  activity_.local += 1;
  for (int i = 0; i < 31; ++i) monitor.poll();
  EXPECT_TRUE(monitor.local_input_idle());
  monitor.poll();
  EXPECT_FALSE(monitor.local_input_idle());
  clock_.advance_us(1'999'999);
  EXPECT_FALSE(monitor.local_input_idle());
  clock_.advance_us(1);
  EXPECT_TRUE(monitor.local_input_idle());
  // Injected input alone never counts.
  activity_.injected += 5;
  poll_to_multiple(monitor, 32);
  EXPECT_TRUE(monitor.local_input_idle());
}

TEST_F(local_input_monitor, a_full_report_on_adding_then_only_changes) {
  platform::local_input_monitor_t monitor(sources_);
  monitor.add_listener(&listener_);
  monitor.poll();
  const std::uint32_t id = cursor_.image->id;
  EXPECT_EQ(
      listener_.take(),
      (std::vector<event_t>{{"cursor", id, {}}, {"layout", 1, {}}, {"screen:screen_7", 0, {}}}));
  EXPECT_EQ(monitor.screen_name(), "screen_7");
  for (int i = 0; i < 3; ++i) monitor.poll();
  EXPECT_TRUE(listener_.take().empty());

  // A new cursor picture is told once.
  {
    std::lock_guard<std::mutex> guard(cursor_.lock);
    cursor_.image = platform::test::scripted_cursor_source_t::solid(8, 8, 0x80);
  }
  monitor.poll();
  monitor.poll();
  EXPECT_EQ(listener_.take(), (std::vector<event_t>{{"cursor", cursor_.image->id, {}}}));

  // The layout is read every 32 polls.
  {
    std::lock_guard<std::mutex> guard(layout_.lock);
    layout_.layout->layout = "de";
  }
  poll_to_multiple(monitor, 32);
  EXPECT_EQ(listener_.take(), (std::vector<event_t>{{"layout", 2, {}}}));

  // A new main monitor is seen within 64 polls.
  monitors_.set({platform::test::make_monitor(9, {0, 0, 800, 600})});
  poll_to_multiple(monitor, 64);
  EXPECT_EQ(listener_.take(), (std::vector<event_t>{{"screen:screen_9", 0, {}}}));

  monitor.remove_listener(&listener_);
  monitor.request_full_report();
  monitor.poll();
  EXPECT_TRUE(listener_.take().empty());
}

// The main screen is the monitor of the focused window, seen within 64
// polls; without a focused window, or with one off every monitor, the main
// monitor.
TEST_F(local_input_monitor, the_main_screen_follows_the_focused_window) {
  monitors_.set({platform::test::make_monitor(7, {0, 0, 1920, 1080}),
                 platform::test::make_monitor(8, {1920, 0, 3840, 1080})});
  scripted_focus_source_t focus;
  focus.set(platform::rect_t{2000, 100, 2400, 500});
  sources_.focus = &focus;
  platform::local_input_monitor_t monitor(sources_);
  monitor.add_listener(&listener_);
  monitor.poll();
  EXPECT_EQ(monitor.screen_name(), "screen_8");
  listener_.take();

  struct step_t {
    std::optional<platform::rect_t> window;
    std::vector<event_t> told;
  };
  const std::vector<step_t> steps = {
      {platform::rect_t{100, 100, 500, 500}, {{"screen:screen_7", 0, {}}}},
      {platform::rect_t{1800, 0, 2400, 100}, {{"screen:screen_8", 0, {}}}},
      {platform::rect_t{1900, 0, 2400, 100}, {}},  // still mostly on 8
      {std::nullopt, {{"screen:screen_7", 0, {}}}},
      {platform::rect_t{4000, 0, 4100, 100}, {}},  // off every monitor: 7 stays
      {platform::rect_t{3000, 0, 3100, 100}, {{"screen:screen_8", 0, {}}}},
  };
  for (const step_t& step : steps) {
    focus.set(step.window);
    poll_to_multiple(monitor, 64);
    EXPECT_EQ(listener_.take(), step.told) << (step.window ? step.window->left : -1);
  }
  monitor.remove_listener(&listener_);
}

TEST_F(local_input_monitor, pointer_report_modes) {
  struct case_t {
    std::uint32_t mode;
    bool active;
    bool reported;
  };
  const case_t cases[] = {
      {0, true, false},
      {1, false, true},
      {2, false, false},
      {2, true, true},
  };
  for (const case_t& c : cases) {
    platform::local_input_monitor_t monitor(sources_);
    monitor.poll();
    monitor.add_listener(&listener_);
    monitor.set_pointer_report_mode(c.mode);
    if (c.active) {
      activity_.local += 1;
      poll_to_multiple(monitor, 32);
    }
    monitor.poll();
    listener_.take();
    {
      std::lock_guard<std::mutex> guard(cursor_.lock);
      cursor_.where = point_t{cursor_.where->x + 1, 5};
    }
    monitor.poll();
    monitor.poll();
    const auto events = listener_.take();
    const bool reported =
        !events.empty() && events[0].what == "activity" && events[0].point == *cursor_.where;
    EXPECT_EQ(reported, c.reported) << "mode " << c.mode << " active " << c.active;
    if (reported) {
      EXPECT_EQ(events.size(), 1u);
    }
  }
}

TEST_F(local_input_monitor, forced_pointer_comes_with_the_full_report) {
  platform::local_input_monitor_t monitor(sources_);
  monitor.poll();
  monitor.add_listener(&listener_);
  monitor.set_pointer_forced(true);
  monitor.poll();
  const auto events = listener_.take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].what, "cursor");
  EXPECT_EQ(events[1], (event_t{"pointer", 0, {10, 20}}));
  EXPECT_EQ(events[2], (event_t{"activity", 1, {10, 20}}));
}

TEST_F(local_input_monitor, idle_changes_are_told_both_ways) {
  platform::local_input_monitor_t monitor(sources_);
  monitor.poll();
  monitor.add_listener(&listener_);
  monitor.poll();
  listener_.take();
  activity_.local += 1;
  poll_to_multiple(monitor, 32);
  EXPECT_EQ(listener_.take(), (std::vector<event_t>{{"activity", 0, {}}}));
  clock_.advance_us(2'000'000);
  monitor.poll();
  EXPECT_EQ(listener_.take(), (std::vector<event_t>{{"activity", 1, {}}}));
}

TEST_F(local_input_monitor, disks_every_fifth_poll_and_a_failed_read_stops_sampling) {
  disk_.answers = {true, true, false, std::nullopt};
  platform::local_input_monitor_t monitor(sources_);
  monitor.poll();
  monitor.add_listener(&listener_);
  auto disk_events = [&] {
    std::vector<event_t> out;
    for (const event_t& e : listener_.take()) {
      if (e.what == "disk") out.push_back(e);
    }
    return out;
  };
  for (int i = 0; i < 4; ++i) monitor.poll();
  EXPECT_EQ(disk_.samples, 1);
  EXPECT_EQ(disk_events(), (std::vector<event_t>{{"disk", 1, {}}}));
  for (int i = 0; i < 5; ++i) monitor.poll();
  EXPECT_EQ(disk_.samples, 2);
  EXPECT_TRUE(disk_events().empty());
  for (int i = 0; i < 5; ++i) monitor.poll();
  EXPECT_EQ(disk_events(), (std::vector<event_t>{{"disk", 0, {}}}));
  for (int i = 0; i < 5; ++i) monitor.poll();
  EXPECT_TRUE(monitor.disk_disabled());
  for (int i = 0; i < 20; ++i) monitor.poll();
  EXPECT_EQ(disk_.samples, 4);
}

TEST_F(local_input_monitor, a_listener_may_remove_itself_while_told) {
  struct leaving_t : platform::i_local_input_listener_t {
    platform::local_input_monitor_t* monitor = nullptr;
    int calls = 0;
    void cursor_changed(const platform::cursor_image_t&) override {
      ++calls;
      monitor->remove_listener(this);
    }
  } leaving;
  platform::local_input_monitor_t monitor(sources_);
  leaving.monitor = &monitor;
  monitor.add_listener(&leaving);
  monitor.add_listener(&listener_);
  monitor.poll();
  monitor.request_full_report();
  monitor.poll();
  EXPECT_EQ(leaving.calls, 1);
  EXPECT_FALSE(listener_.take().empty());
}

TEST_F(local_input_monitor, polls_on_its_thread_at_about_120_a_second) {
  platform::local_input_monitor_t monitor(sources_);
  monitor.start();
  for (int round = 0; round < 200 && monitor.polls() < 12; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  monitor.stop();
  const std::uint64_t polls = monitor.polls();
  EXPECT_GE(polls, 12u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(monitor.polls(), polls);
}

}  // namespace
