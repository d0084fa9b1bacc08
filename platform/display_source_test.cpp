/*
 * Tests the display lookups over a scripted source and the X server's source itself, on Xvfb
 * servers started by the tests. The scripted part shows that lookups follow the installed source
 * and its errors. The others cover a missing server, a single screen and a desktop split into
 * monitors; those that need Xvfb are skipped when it does not run.
 */
#include "platform/display_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/display/monitors.h"
#include "platform/display_test_util.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

// The pixel size is set equal to the size in points whatever the scale, y stays 0 and the mode
// list stays empty.
platform::display_info_t display(std::uint32_t id, double x, double w, double h, bool is_main,
                                 double scale = 1.0) {
  platform::display_info_t info;
  info.id = id;
  info.x = x;
  info.width = w;
  info.height = h;
  info.pixels_wide = static_cast<std::uint32_t>(w);
  info.pixels_high = static_cast<std::uint32_t>(h);
  info.is_main = is_main;
  info.backing_scale = scale;
  return info;
}

TEST(displays, installed_source_answers_until_cleared) {
  {
    platform::scripted_display_source_t scripted;
    scripted.displays = {display(7, 0, 1920, 1080, true), display(9, 1920, 1280, 1024, false, 2.0)};
    EXPECT_EQ(&platform::display_source(), &scripted);

    platform::display_info_t found;
    ASSERT_TRUE(platform::find_display(9, found));
    EXPECT_EQ(found.x, 1920);
    EXPECT_EQ(found.pixels_wide, 1280u);
    EXPECT_FALSE(platform::find_display(8, found));
    EXPECT_EQ(platform::max_backing_scale(), 2.0);

    // A failing list reads as no displays: the id found above is now missed and the largest scale
    // drops from 2.0 to 0.
    scripted.list_error = 5;
    EXPECT_FALSE(platform::find_display(9, found));
    EXPECT_EQ(platform::max_backing_scale(), 0.0);
  }
  // The scripted source clears itself in its destructor, so the end of the block brings the
  // system's source back.
  EXPECT_EQ(&platform::display_source(), &platform::x11_display_source());
}

TEST(displays, no_displays_without_an_x_server) {
  const char* old = std::getenv("DISPLAY");
  // Copied, since the pointer from getenv need not stay valid once the variable is unset.
  const std::string saved = old != nullptr ? old : "";
  ::unsetenv("DISPLAY");
  // Starts with one entry, so an empty result shows that list() clears what the caller passed in.
  std::vector<platform::display_info_t> out{display(1, 0, 1, 1, true)};
  EXPECT_EQ(platform::x11_display_source().list(out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(platform::x11_display_source().set_mode(1, platform::display_mode_t{}), 0);
  EXPECT_EQ(platform::max_backing_scale(), 0.0);
  if (old != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(displays, xvfb_screen_is_listed_with_its_size_and_mode) {
  platform::test::xvfb_server_t server("1366x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();

  std::vector<platform::display_info_t> out;
  ASSERT_EQ(platform::x11_display_source().list(out), 0);
  ASSERT_EQ(out.size(), 1u);
  const platform::display_info_t& screen = out[0];
  EXPECT_NE(screen.id, 0u);
  EXPECT_EQ(screen.x, 0);
  EXPECT_EQ(screen.y, 0);
  EXPECT_EQ(screen.width, 1366);
  EXPECT_EQ(screen.height, 768);
  EXPECT_EQ(screen.pixels_wide, 1366u);
  EXPECT_EQ(screen.pixels_high, 768u);
  EXPECT_TRUE(screen.is_main);
  EXPECT_EQ(screen.backing_scale, 1.0);
  ASSERT_FALSE(screen.modes.empty());

  // The current mode can be set again; an unknown display or mode cannot.
  const auto current =
      std::find_if(screen.modes.begin(), screen.modes.end(),
                   [](const platform::display_mode_t& m) { return m.width == 1366; });
  ASSERT_NE(current, screen.modes.end());
  EXPECT_EQ(platform::x11_display_source().set_mode(screen.id, *current), 0);
  EXPECT_NE(platform::x11_display_source().set_mode(screen.id + 1000, *current), 0);
  platform::display_mode_t unknown = *current;
  // Only the handle differs from the mode accepted above, so a match by size alone would fail this
  // check.
  unknown.handle = 0x7fffff;
  EXPECT_NE(platform::x11_display_source().set_mode(screen.id, unknown), 0);
}

// A desktop split into RandR monitors lists each as a display, also one
// with no output, under the name the capture looks it up by.
TEST(displays, xvfb_monitors_without_an_output_are_displays_too) {
  platform::test::xvfb_server_t server("1920x1080x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  platform::test::x_client_t client;
  const RROutput output = client.first_output();
  // RIGHT gets the only output used here and is set first, yet the checks below want LEFT first
  // and as the main display: the place on the desktop counts, not the order of creation.
  ASSERT_TRUE(client.set_monitor("RIGHT", 960, 0, 960, 1080, output));
  ASSERT_TRUE(client.set_monitor("LEFT", 0, 0, 960, 1080));

  std::vector<platform::display_info_t> out;
  ASSERT_EQ(platform::x11_display_source().list(out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[0].width, 960);
  EXPECT_EQ(out[0].pixels_high, 1080u);
  EXPECT_TRUE(out[0].is_main);
  // A monitor with an output takes that output's XID as its display id.
  EXPECT_EQ(out[1].id, static_cast<std::uint32_t>(output));
  EXPECT_EQ(out[1].x, 960);
  EXPECT_EQ(out[1].width, 960);
  EXPECT_FALSE(out[1].is_main);
  EXPECT_FALSE(out[1].modes.empty());
  // The name made from each listed id must lead back to a monitor, or a display could be offered
  // that the capture cannot find.
  auto monitors = platform::make_x11_monitor_source()->monitors();
  for (const platform::display_info_t& display : out) {
    EXPECT_NE(platform::find_monitor(monitors, platform::monitor_name(display.id)), nullptr)
        << display.id;
  }
}

}  // namespace
