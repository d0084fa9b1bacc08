#include "base/system/displays.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/display_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using base::display_list_t;
using base::display_t;
using base::string_t;

platform::display_info_t screen(std::uint32_t id, double left, std::uint32_t w, std::uint32_t h,
                                bool is_main = false) {
  platform::display_info_t info;
  info.id = id;
  info.x = left;
  info.width = w;
  info.height = h;
  info.pixels_wide = w;
  info.pixels_high = h;
  info.is_main = is_main;
  return info;
}

platform::display_mode_t mode(std::uint32_t w, std::uint32_t h, std::uint64_t handle,
                              bool usable = true) {
  platform::display_mode_t m;
  m.width = w;
  m.height = h;
  m.handle = handle;
  m.usable_for_desktop = usable;
  return m;
}

std::vector<std::uint32_t> ids(display_list_t& list) {
  std::vector<std::uint32_t> result;
  for (auto it = list.begin(); it.is_valid(); it.next()) result.push_back(it->id());
  return result;
}

TEST(display_list, one_display_is_the_main_one) {
  platform::scripted_display_source_t source;
  source.displays = {screen(69734208, 0, 1920, 1080, true)};
  display_list_t list;
  ASSERT_EQ(list.count(), 1u);
  display_t* only = list.at(0);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(list.main_display(), only);
  EXPECT_EQ(only->name(), string_t("screen_69734208"));
  EXPECT_TRUE(only->is_main());
  EXPECT_TRUE(only->is_refreshed());
  EXPECT_EQ(only->frame(), base::rect_t(0, 0, 1920, 1080));
  EXPECT_EQ(only->scale_x(), 1.0f);
  EXPECT_EQ(only->index(), 0);
  // Each display is read when built and once more when copied into the list.
  EXPECT_EQ(source.list_calls, 3);
}

TEST(display_list, sorted_by_left_edge) {
  const struct {
    std::vector<double> lefts;
    std::vector<std::uint32_t> order;
  } cases[] = {
      {{1920, 0, -1440}, {3, 2, 1}},
      {{0, 0}, {2, 1}},           // equal edges end reversed
      {{0, 0, 1920}, {1, 2, 3}},  // ...but these keep the system's order
      {{5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    platform::scripted_display_source_t source;
    for (std::size_t i = 0; i < c.lefts.size(); ++i) {
      source.displays.push_back(screen(static_cast<std::uint32_t>(i + 1), c.lefts[i], 100, 100));
    }
    display_list_t list;
    EXPECT_EQ(ids(list), c.order) << c.lefts.size();
  }
}

TEST(display_list, main_display_and_lookups) {
  platform::scripted_display_source_t source;
  source.displays = {screen(10, 1920, 800, 600), screen(20, 0, 1920, 1080, true),
                     screen(30, -1024, 1024, 768)};
  display_list_t list;
  ASSERT_EQ(list.count(), 3u);
  ASSERT_NE(list.main_display(), nullptr);
  EXPECT_EQ(list.main_display()->id(), 20u);
  // The main pointer follows its display through the sort.
  EXPECT_EQ(list.main_display(), list.at(1));
  EXPECT_EQ(list.at(3), nullptr);
  EXPECT_EQ(list.find(""), list.main_display());
  EXPECT_EQ(list.find("screen_30"), list.at(0));
  EXPECT_EQ(list.find("screen_99"), nullptr);
  EXPECT_EQ(list.index_of("screen_10"), 2u);
  EXPECT_EQ(list.index_of(""), 1u);
  EXPECT_EQ(list.index_of("screen_99"), 0u);
  list.refresh_display(3);  // past the end: nothing

  // A display that changes is seen after a refresh of it.
  source.displays[0].pixels_wide = 1024;
  list.refresh_display(2);
  EXPECT_EQ(list.at(2)->frame().right, 1920 + 1024);
}

TEST(display_list, without_a_main_display_the_first_listed_one_is_main) {
  platform::scripted_display_source_t source;
  source.displays = {screen(1, 500, 100, 100), screen(2, 0, 100, 100)};
  display_list_t list;
  ASSERT_NE(list.main_display(), nullptr);
  EXPECT_EQ(list.main_display()->id(), 1u);
  EXPECT_EQ(list.find(""), list.main_display());
  EXPECT_EQ(list.index_of(""), 0u);
}

TEST(display_list, no_displays) {
  for (const int error : {0, 1001}) {
    platform::scripted_display_source_t source;
    source.list_error = error;
    display_list_t list;
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.main_display(), nullptr);
    EXPECT_EQ(list.find(""), nullptr);
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.index_of(""), 0u);
  }
}

TEST(display_list, refresh_rebuilds_the_list) {
  platform::scripted_display_source_t source;
  source.displays = {screen(1, 0, 100, 100, true)};
  display_list_t list;
  source.displays.push_back(screen(2, 100, 100, 100));
  EXPECT_EQ(list.count(), 1u);
  list.refresh();
  EXPECT_EQ(list.count(), 2u);
}

TEST(display_list, at_most_32_displays) {
  platform::scripted_display_source_t source;
  for (std::uint32_t i = 0; i < 40; ++i) source.displays.push_back(screen(i + 1, i * 10.0, 10, 10));
  display_list_t list;
  EXPECT_EQ(list.count(), 32u);
}

TEST(display, backing_pixels_give_the_backing_size_and_scale) {
  platform::scripted_display_source_t source;
  platform::display_info_t retina = screen(5, -1440, 1440, 900);
  retina.y = -900;
  retina.backing_scale = 2.0;
  platform::display_info_t main = screen(6, 0, 1920, 1080, true);
  main.backing_scale = 1.5;
  source.displays = {retina, main};

  display_t points(0, 5, false);
  EXPECT_EQ(points.frame(), base::rect_t(-1440, -900, 0, 0));
  EXPECT_EQ(points.scale_x(), 1.0f);

  display_t pixels(0, 5, true);
  EXPECT_EQ(pixels.frame(), base::rect_t(-1440, -900, -1440 + 2880, -900 + 1800));
  EXPECT_EQ(pixels.scale_x(), 2.0f);
  EXPECT_EQ(pixels.scale_y(), 2.0f);

  // A display without a screen of its own falls back to the main screen.
  display_t missing(0, 77, true);
  EXPECT_EQ(missing.frame(), base::rect_t(0, 0, 2880, 1620));
  EXPECT_EQ(missing.scale_x(), 1.5f);
  // Without any screen: zero size and scales.
  source.displays.clear();
  missing.refresh();
  EXPECT_EQ(missing.frame(), base::rect_t());
  EXPECT_EQ(missing.scale_x(), 0.0f);
}

TEST(display, default_copy_and_assignment) {
  const display_t empty;
  EXPECT_FALSE(empty.is_refreshed());
  EXPECT_EQ(empty.id(), 0u);
  EXPECT_FALSE(empty.backing_pixels());
  EXPECT_EQ(empty.scale_x(), 1.0f);
  EXPECT_EQ(empty.frame(), base::rect_t());
  EXPECT_TRUE(empty.name().empty());

  platform::scripted_display_source_t source;
  platform::display_info_t scaled = screen(4, 0, 100, 50, true);
  scaled.backing_scale = 2.0;
  source.displays = {scaled};
  display_t original(3, 4, true);
  source.displays[0].pixels_wide = 300;  // the display changed meanwhile
  source.displays[0].width = 150;

  // A copy asks the system again.
  const display_t copy(original);
  EXPECT_EQ(copy.frame().right, 300);
  EXPECT_EQ(copy.index(), 3);
  EXPECT_EQ(copy.name(), string_t("screen_4"));

  // Assignment copies the values only; the target's scales stay.
  display_t target;
  const int calls = source.list_calls;
  target = original;
  EXPECT_EQ(source.list_calls, calls);
  EXPECT_EQ(target.frame(), original.frame());
  EXPECT_EQ(target.id(), 4u);
  EXPECT_TRUE(target.backing_pixels());
  EXPECT_EQ(target.scale_x(), 1.0f);
  const display_t& same = target;
  target = same;
  EXPECT_EQ(target.id(), 4u);
}

TEST(display, set_display_mode_takes_the_largest_fitting_usable_mode) {
  platform::scripted_display_source_t source;
  platform::display_info_t info = screen(1, 0, 2560, 1440, true);
  info.modes = {mode(1024, 768, 1),  mode(2560, 1440, 2), mode(1920, 1080, 3),
                mode(1920, 1200, 4), mode(840, 525, 5),   mode(1680, 1050, 6, false),
                mode(1280, 800, 7),  mode(800, 600, 8)};
  source.displays = {info};
  display_t display(0, 1, false);

  const struct {
    base::extent_t requested;
    std::uint64_t chosen;  // 0: none
  } cases[] = {
      {{1920, 1080}, 3},  // 1920x1200 is too high
      {{1920, 1200}, 4},
      {{4000, 4000}, 2},
      {{1700, 1100}, 7},  // 1680x1050 is not usable for the
                          // desktop
      {{800, 500}, 5},    // looked for within 840x525
      {{799, 599}, 0},
      {{1920, 0}, 0},
      {{1920, -5}, 0},
      {{-1, 1080}, 0},
  };
  for (const auto& c : cases) {
    source.set_mode_calls.clear();
    const bool set = display.set_display_mode(c.requested);
    EXPECT_EQ(set, c.chosen != 0) << c.requested.width() << "x" << c.requested.height();
    if (c.chosen != 0) {
      ASSERT_EQ(source.set_mode_calls.size(), 1u);
      EXPECT_EQ(source.set_mode_calls[0].first, 1u);
      EXPECT_EQ(source.set_mode_calls[0].second.handle, c.chosen);
    } else {
      EXPECT_TRUE(source.set_mode_calls.empty());
    }
    source.displays = {info};
  }
}

TEST(display, refused_modes_are_passed_over) {
  platform::scripted_display_source_t source;
  platform::display_info_t info = screen(1, 0, 1920, 1080, true);
  info.modes = {mode(1920, 1080, 1), mode(1600, 900, 2), mode(1280, 720, 3)};
  source.displays = {info};
  source.refused = {{1, -2}, {2, 7}};
  display_t display(0, 1, false);
  EXPECT_TRUE(display.set_display_mode({1920, 1080}));
  ASSERT_EQ(source.set_mode_calls.size(), 3u);
  EXPECT_EQ(source.set_mode_calls[2].second.handle, 3u);

  source.refused[3] = 1;
  EXPECT_FALSE(display.set_display_mode({1920, 1080}));
}

TEST(display, low_resolution_copies_only_in_points) {
  platform::scripted_display_source_t source;
  platform::display_info_t info = screen(1, 0, 1440, 900, true);
  platform::display_mode_t copy = mode(1440, 900, 1);
  copy.duplicate_low_resolution = true;
  info.modes = {copy, mode(1280, 800, 2)};
  source.displays = {info};
  display_t points(0, 1, false);
  ASSERT_TRUE(points.set_display_mode({1440, 900}));
  EXPECT_EQ(source.set_mode_calls.back().second.handle, 1u);
  source.displays = {info};
  display_t pixels(0, 1, true);
  ASSERT_TRUE(pixels.set_display_mode({1440, 900}));
  EXPECT_EQ(source.set_mode_calls.back().second.handle, 2u);
}

TEST(screen_dpi, from_the_largest_backing_scale) {
  EXPECT_EQ(base::screen_dpi_t().dpi_x(), 96);
  EXPECT_EQ(base::screen_dpi_t::standard_dpi(), 96);
  const struct {
    std::vector<double> scales;
    int dpi;
  } cases[] = {{{1.0, 2.0}, 192}, {{1.0}, 96}, {{}, 0}, {{1.5}, 144}};
  for (const auto& c : cases) {
    platform::scripted_display_source_t source;
    for (const double scale : c.scales) {
      platform::display_info_t info = screen(1, 0, 100, 100);
      info.backing_scale = scale;
      source.displays.push_back(info);
    }
    const base::screen_dpi_t dpi(base::screen_dpi_t::from_screens);
    EXPECT_EQ(dpi.dpi_x(), c.dpi);
    EXPECT_EQ(dpi.dpi_y(), c.dpi);
    EXPECT_EQ(dpi.scale_x(), static_cast<float>(c.dpi) / 96);
    EXPECT_EQ(dpi.scale_y(), static_cast<float>(c.dpi) / 96);
  }
}

TEST(display_list, real_screen_under_xvfb) {
  platform::test::xvfb_server_t server("1600x900x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  display_list_t list;
  ASSERT_EQ(list.count(), 1u);
  display_t* main = list.main_display();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->frame(), base::rect_t(0, 0, 1600, 900));
  EXPECT_EQ(main->name(), string_t::format("screen_%i", static_cast<int>(main->id())));
  // Its own mode fits exactly.
  EXPECT_TRUE(main->set_display_mode({1600, 900}));
  EXPECT_FALSE(main->set_display_mode({640, 400}));
}

}  // namespace
