// The screen's saver and power state: the X server's own answer on a server
// of the test's own, and the watch over a scripted source.

#include "platform/display/screen_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/xvfb_test_util.h"

namespace {

// Tries about every 10 ms and once more at the end. The limit counts only the sleeps, so a slow
// `ready` stretches the real time.
bool eventually(const std::function<bool()>& ready, int limit_ms = 10000) {
  for (int waited = 0; waited < limit_ms; waited += 10) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

// Answers its script in order, then the last answer again.
struct scripted_source_t final : platform::i_screen_state_source_t {
  std::optional<platform::screen_state_t> query() override {
    std::lock_guard<std::mutex> guard(lock);
    ++asked;
    // The last entry is never popped: a script down to one entry tells a test that the watch has
    // come to its final answer. An empty script answers as a server that is gone.
    if (script.size() > 1) {
      const auto next = script.front();
      script.pop_front();
      return next;
    }
    return script.empty() ? std::nullopt : script.front();
  }
  std::mutex lock;
  std::deque<std::optional<platform::screen_state_t>> script;
  int asked = 0;
};

TEST(screen_state_watch, tells_each_change_once_from_an_awake_unlocked_start) {
  scripted_source_t source;
  using state_t = platform::screen_state_t;
  // Six answers, three changes: the first two equal the watch's starting state, and the second
  // {true, true} repeats the one before it.
  source.script = {state_t{},           state_t{},           state_t{true, false},
                   state_t{true, true}, state_t{true, true}, state_t{false, false}};
  std::mutex lock;
  std::vector<std::pair<state_t, state_t>> heard;
  {
    platform::screen_state_watch_t watch(
        source,
        [&](const state_t& now, const state_t& before) {
          std::lock_guard<std::mutex> guard(lock);
          heard.push_back({now, before});
        },
        std::chrono::milliseconds(1));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> guard(source.lock);
      // The fifth query leaves one entry, and the sixth answers with it. A seventh can start only
      // after the sixth answer was compared and the listener returned, so `asked > 6` means the
      // last change has been heard.
      return source.script.size() == 1 && source.asked > 6;
    }));
    EXPECT_EQ(watch.current(), state_t{});
  }
  const std::vector<std::pair<state_t, state_t>> expected = {
      {{true, false}, {}}, {{true, true}, {true, false}}, {{false, false}, {true, true}}};
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(heard, expected);
}

TEST(screen_state_watch, stops_asking_once_the_server_is_gone) {
  scripted_source_t source;
  source.script = {std::nullopt};
  // The null listener is never reached here: the first answer is nullopt, which ends the polling
  // thread at once.
  platform::screen_state_watch_t watch(source, nullptr, std::chrono::milliseconds(1));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> guard(source.lock);
    return source.asked == 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second ask would show
  std::lock_guard<std::mutex> guard(source.lock);
  EXPECT_EQ(source.asked, 1);
}

TEST(x11_screen_state, the_servers_screen_saver_and_dpms_levels_show) {
  platform::test::xvfb_server_t server("320x240x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  const auto source = platform::make_x11_screen_state_source();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->query(), platform::screen_state_t{});
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XForceScreenSaver(d, ScreenSaverActive);
  // Sends the buffered request and waits until the server has handled it, before the source is
  // asked.
  XSync(d, False);
  EXPECT_TRUE(
      eventually([&] { return source->query().value_or(platform::screen_state_t{}).saver_on; }));
  XForceScreenSaver(d, ScreenSaverReset);
  XSync(d, False);
  // A failed query counts as saver on here, so it cannot pass for the reset.
  EXPECT_TRUE(eventually(
      [&] { return !source->query().value_or(platform::screen_state_t{true}).saver_on; }));
  int event = 0, error = 0;
  // DPMS is optional in a server; without it the test ends with the saver checks alone.
  if (DPMSQueryExtension(d, &event, &error) && DPMSCapable(d)) {
    DPMSEnable(d);
    DPMSForceLevel(d, DPMSModeOff);
    XSync(d, False);
    EXPECT_TRUE(
        eventually([&] { return source->query().value_or(platform::screen_state_t{}).asleep; }));
    DPMSForceLevel(d, DPMSModeOn);
    XSync(d, False);
    EXPECT_TRUE(
        eventually([&] { return !source->query().value_or(platform::screen_state_t{}).asleep; }));
  }
  XCloseDisplay(d);
}

}  // namespace
