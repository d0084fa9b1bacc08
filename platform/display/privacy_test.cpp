#include "platform/display/privacy.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_test_util.h"
#include "platform/display/monitors_test_util.h"
#include "platform/display/privacy_test_util.h"
#include "platform/environment_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

class privacy_holders : public ::testing::Test {
 protected:
  platform::privacy_mode_t make() {
    return platform::privacy_mode_t(blanker_, &output_, &monitors_,
                                    [this](std::string_view text) { usage_.emplace_back(text); });
  }
  platform::test::counting_blanker_t blanker_;
  platform::test::scripted_audio_output_t output_;
  platform::test::scripted_monitor_source_t monitors_;
  std::vector<std::string> usage_;
};

TEST_F(privacy_holders, stop_without_start_restores_and_stays_off) {
  auto privacy = make();
  privacy.stop();
  EXPECT_EQ(privacy.holders(), 0);
  EXPECT_FALSE(privacy.active());
  EXPECT_EQ(blanker_.restores, 1);
  EXPECT_TRUE(output_.calls.empty());
  EXPECT_TRUE(usage_.empty());
}

TEST_F(privacy_holders, the_mode_lasts_until_the_last_holder_stops) {
  auto privacy = make();
  privacy.start();
  privacy.start();
  EXPECT_TRUE(privacy.active());
  EXPECT_EQ(privacy.holders(), 2);
  // The second start only counts.
  EXPECT_EQ(blanker_.blanks, 1);
  EXPECT_EQ(monitors_.watch_count(), 1);
  EXPECT_EQ(usage_, (std::vector<std::string>{"state=start"}));
  privacy.stop();
  EXPECT_TRUE(privacy.active());
  EXPECT_TRUE(blanker_.blanked);
  privacy.stop();
  EXPECT_FALSE(privacy.active());
  EXPECT_FALSE(blanker_.blanked);
  EXPECT_EQ(monitors_.watch_count(), 0);
  EXPECT_EQ(usage_, (std::vector<std::string>{"state=start", "state=stop"}));
  privacy.stop();
  EXPECT_EQ(privacy.holders(), 0);
}

TEST_F(privacy_holders, displays_that_cannot_be_found_leave_the_mode_off_but_counted) {
  blanker_.displays_found = false;
  auto privacy = make();
  privacy.start();
  EXPECT_FALSE(privacy.active());
  EXPECT_EQ(privacy.holders(), 1);
  EXPECT_TRUE(output_.calls.empty());
  EXPECT_EQ(monitors_.watch_count(), 0);
  blanker_.displays_found = true;
  privacy.start();
  EXPECT_TRUE(privacy.active());
  EXPECT_EQ(privacy.holders(), 2);
}

TEST_F(privacy_holders, a_layout_change_blanks_again) {
  auto privacy = make();
  privacy.start();
  monitors_.set({platform::test::make_monitor(3, {0, 0, 800, 600})});
  EXPECT_EQ(blanker_.reblanks, 1);
  privacy.stop();
  monitors_.set({});
  EXPECT_EQ(blanker_.reblanks, 1);
}

TEST_F(privacy_holders, the_displays_are_blanked_again_on_a_timer_while_on) {
  platform::privacy_mode_t privacy(blanker_, nullptr, nullptr, nullptr,
                                   std::chrono::milliseconds(5));
  privacy.start();
  for (int i = 0; i < 1000 && blanker_.reblanks < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(blanker_.reblanks, 3);
  privacy.stop();
  const int after_stop = blanker_.reblanks;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a late tick would show
  EXPECT_EQ(blanker_.reblanks, after_stop);
  // On again, the timer runs again.
  privacy.start();
  for (int i = 0; i < 1000 && blanker_.reblanks == after_stop; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(blanker_.reblanks, after_stop);
}

TEST_F(privacy_holders, the_mute_state_from_before_comes_back) {
  struct case_t {
    const char* what;
    bool muted_before;
    bool unreadable;
    std::vector<bool> calls;
    bool muted_after;
  };
  const case_t cases[] = {
      {"unmuted: muted, then unmuted", false, false, {true, false}, false},
      {"muted by the user: left alone", true, false, {}, true},
      {"unknown: muted, then unmuted", false, true, {true, false}, false},
  };
  for (const case_t& c : cases) {
    output_ = {};
    output_.state = c.muted_before;
    output_.unreadable = c.unreadable;
    auto privacy = make();
    privacy.start();
    if (!c.unreadable) {
      EXPECT_TRUE(output_.state) << c.what;
    }
    privacy.stop();
    EXPECT_EQ(output_.calls, c.calls) << c.what;
    EXPECT_EQ(output_.state, c.muted_after) << c.what;
  }
}

// Every ramp value of the first CRTC.
std::vector<unsigned short> gamma_values(Display* d) {
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(d, resources->crtcs[0]);
  std::vector<unsigned short> values;
  for (int i = 0; gamma != nullptr && i < gamma->size; ++i) {
    values.push_back(gamma->red[i]);
    values.push_back(gamma->green[i]);
    values.push_back(gamma->blue[i]);
  }
  if (gamma != nullptr) XRRFreeGamma(gamma);
  XRRFreeScreenResources(resources);
  return values;
}

TEST(privacy_x11, gamma_goes_black_and_comes_back) {
  platform::test::xvfb_server_t server("800x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  platform::test::x_client_t client;
  const std::vector<unsigned short> before = gamma_values(client.display());
  ASSERT_FALSE(before.empty());
  auto blanker = platform::make_x11_screen_blanker();
  ASSERT_NE(blanker, nullptr);
  platform::privacy_mode_t privacy(*blanker, nullptr, nullptr);
  privacy.start();
  const std::vector<unsigned short> black = gamma_values(client.display());
  EXPECT_EQ(black, std::vector<unsigned short>(before.size(), 0));
  privacy.stop();
  EXPECT_EQ(gamma_values(client.display()), before);
}

// The mapped override-redirect children of the root, as rectangles.
std::vector<platform::rect_t> covering_windows(Display* d) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<platform::rect_t> out;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect &&
        a.map_state == IsViewable) {
      out.push_back({a.x, a.y, a.x + a.width, a.y + a.height});
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

TEST(privacy_x11, without_gamma_black_windows_cover_every_monitor) {
  platform::test::xvfb_server_t server("1600x600x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  platform::test::x_client_t client;
  ASSERT_TRUE(client.set_monitor("RIGHT", 800, 0, 800, 600, client.first_output()));
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 800, 600));
  const std::vector<unsigned short> before = gamma_values(client.display());
  auto blanker = platform::make_x11_screen_blanker(false);
  ASSERT_NE(blanker, nullptr);
  platform::privacy_mode_t privacy(*blanker, nullptr, nullptr);
  privacy.start();
  EXPECT_EQ(covering_windows(client.display()),
            (std::vector<platform::rect_t>{{0, 0, 800, 600}, {800, 0, 1600, 600}}));
  EXPECT_EQ(gamma_values(client.display()), before);
  // A layout change covers the new layout.
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 400, 600));
  blanker->reblank();
  EXPECT_EQ(covering_windows(client.display()),
            (std::vector<platform::rect_t>{{0, 0, 400, 600}, {800, 0, 1600, 600}}));
  privacy.stop();
  EXPECT_TRUE(covering_windows(client.display()).empty());
}

TEST(privacy_pulse, the_default_sinks_mute_state_is_kept) {
  platform::test::pulse_server_t pulse;
  if (!pulse.running()) GTEST_SKIP() << pulse.problem();
  if (platform::test::find_program("pactl").empty()) {
    GTEST_SKIP() << "pactl is not installed (Debian package pulseaudio-utils)";
  }
  auto sink_muted = [&] {
    std::string out;
    pulse.run({"pactl", "get-sink-mute", "@DEFAULT_SINK@"}, &out);
    return out;
  };
  auto output = platform::make_pulse_audio_output();
  platform::test::counting_blanker_t blanker;
  struct case_t {
    const char* before;
    const char* during;
    const char* after;
  };
  const case_t cases[] = {{"0", "Mute: yes\n", "Mute: no\n"}, {"1", "Mute: yes\n", "Mute: yes\n"}};
  for (const case_t& c : cases) {
    ASSERT_EQ(pulse.run({"pactl", "set-sink-mute", "@DEFAULT_SINK@", c.before}), 0);
    platform::privacy_mode_t privacy(blanker, output.get(), nullptr);
    privacy.start();
    EXPECT_EQ(sink_muted(), c.during) << c.before;
    EXPECT_EQ(output->muted(), true);
    privacy.stop();
    EXPECT_EQ(sink_muted(), c.after) << c.before;
  }
}

TEST(privacy_pulse, no_sound_server_reads_as_unknown) {
  platform::test::scoped_env_t server("PULSE_SERVER", "unix:/nonexistent/korvane/native");
  auto output = platform::make_pulse_audio_output();
  EXPECT_EQ(output->muted(), std::nullopt);
  EXPECT_FALSE(output->set_muted(true));
}

}  // namespace
