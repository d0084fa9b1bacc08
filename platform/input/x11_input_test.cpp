#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/display/cursor.h"
#include "platform/input/held_keys.h"
#include "platform/input/keyboard_layout.h"
#include "platform/input/local_activity.h"
#include "platform/input/local_input_monitor.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

bool eventually(const std::function<bool()>& ready, int limit_ms = 3000) {
  for (int waited = 0; waited < limit_ms; waited += 10) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

class x11_input : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
  }
  platform::test::xvfb_server_t server_{"1024x768x24"};
};

TEST_F(x11_input, device_input_is_local_and_xtest_input_is_injected) {
  auto source = platform::make_x11_local_activity_source();
  ASSERT_NE(source, nullptr);
  platform::test::x_client_t client;
  struct case_t {
    const char* what;
    std::function<bool()> act;
    bool local;
  };
  int step = 0;
  const case_t cases[] = {
      {"xtest motion",
       [&] {
         client.xtest_motion(100 + ++step, 100);
         return true;
       },
       false},
      {"xtest key",
       [&] {
         client.xtest_key(38);
         return true;
       },
       false},
      {"device motion", [&] { return client.device_motion(200 + ++step, 300); }, true},
      {"device key", [&] { return client.device_key(38); }, true},
  };
  for (const case_t& c : cases) {
    const std::uint64_t local = source->activity_count();
    const std::uint64_t injected = source->injected_count();
    ASSERT_TRUE(c.act()) << c.what;
    EXPECT_TRUE(eventually([&] {
      return c.local ? source->activity_count() > local : source->injected_count() > injected;
    })) << c.what;
    // Give a wrongly counted event time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (c.local) {
      EXPECT_EQ(source->injected_count(), injected) << c.what;
    } else {
      EXPECT_EQ(source->activity_count(), local) << c.what;
    }
  }
}

TEST_F(x11_input, the_local_user_ends_idleness_within_the_poll_window_and_xtest_never_does) {
  auto activity = platform::make_x11_local_activity_source();
  auto cursor = platform::make_x11_cursor_source();
  ASSERT_NE(activity, nullptr);
  ASSERT_NE(cursor, nullptr);
  platform::local_input_sources_t sources;
  sources.activity = activity.get();
  sources.cursor = cursor.get();
  platform::local_input_monitor_t monitor(sources);
  monitor.start();
  platform::test::x_client_t client;
  EXPECT_TRUE(monitor.local_input_idle());
  // Injected moves for longer than the poll window leave the user idle.
  for (int i = 0; i < 40; ++i) {
    client.xtest_motion(10 + i, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Until the source has seen them (a busy machine reads late).
  for (int round = 0; round < 500 && activity->injected_count() == 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(activity->injected_count(), 0u);
  // A poll window after them, wrongly counted moves would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(monitor.local_input_idle());

  struct case_t {
    const char* what;
    std::function<bool()> act;
  };
  const case_t cases[] = {
      {"pointer", [&] { return client.device_motion(500, 400); }},
      {"key", [&] { return client.device_key(40); }},
  };
  for (const case_t& c : cases) {
    // Wait out the previous activity.
    ASSERT_TRUE(eventually([&] { return monitor.local_input_idle(); }, 4000)) << c.what;
    ASSERT_TRUE(c.act()) << c.what;
    // 32 polls at 120 a second, with room for a loaded machine.
    EXPECT_TRUE(eventually([&] { return !monitor.local_input_idle(); }, 1500)) << c.what;
  }
  monitor.stop();
}

TEST_F(x11_input, cursor_source_reads_the_pointer) {
  auto cursor = platform::make_x11_cursor_source();
  ASSERT_NE(cursor, nullptr);
  platform::test::x_client_t client;
  client.xtest_motion(321, 123);
  EXPECT_TRUE(eventually([&] {
    auto where = cursor->pointer();
    return where && *where == platform::point_t{321, 123};
  }));
  auto image = cursor->cursor();
  ASSERT_TRUE(image);
  EXPECT_GT(image->width, 0);
  EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width * image->height * 4));
}

TEST_F(x11_input, keyboard_layout_from_the_servers_rules_names) {
  auto source = platform::make_x11_keyboard_layout_source();
  ASSERT_NE(source, nullptr);
  // Xvfb's default keymap.
  auto layout = source->current();
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->rules.empty());
  EXPECT_EQ(layout->layout, "us");
}

// Two layouts: the one of the group a switcher locks is the current one.
TEST_F(x11_input, keyboard_layout_follows_the_locked_group) {
  if (std::system("setxkbmap -layout us,de -variant ,nodeadkeys 2>/dev/null") != 0) {
    GTEST_SKIP() << "setxkbmap is missing";
  }
  auto source = platform::make_x11_keyboard_layout_source();
  ASSERT_NE(source, nullptr);
  platform::test::x_client_t client;
  struct case_t {
    unsigned group;
    const char* layout;
    const char* variant;
  };
  for (const case_t& c : {case_t{1, "de", "nodeadkeys"}, case_t{0, "us", ""}}) {
    ASSERT_TRUE(client.lock_group(c.group));
    auto layout = source->current();
    ASSERT_TRUE(layout) << c.group;
    EXPECT_EQ(layout->layouts, "us,de");
    EXPECT_EQ(layout->layout, c.layout) << c.group;
    EXPECT_EQ(layout->variant, c.variant) << c.group;
  }
}

TEST(keyboard_layout, rules_names_are_parsed_per_active_group) {
  using std::string_literals::operator""s;
  struct case_t {
    std::string data;
    int group;
    const char* layout;
    const char* variant;
  };
  const case_t cases[] = {
      {"evdev\0pc105\0us\0\0\0"s, 0, "us", ""},
      {"evdev\0pc105\0us,de\0,nodeadkeys\0grp:alt_shift_toggle\0"s, 1, "de", "nodeadkeys"},
      {"evdev\0pc105\0us,de\0,nodeadkeys\0"s, 5, "us", ""},
      {"evdev\0pc105"s, 0, "", ""},
      {""s, 0, "", ""},
  };
  for (const case_t& c : cases) {
    const platform::keyboard_layout_t layout = platform::parse_xkb_rules_names(c.data, c.group);
    EXPECT_EQ(layout.layout, c.layout) << c.group;
    EXPECT_EQ(layout.variant, c.variant) << c.group;
  }
  const auto full =
      platform::parse_xkb_rules_names("evdev\0pc105\0us,de\0,nodeadkeys\0grp:x\0"s, 0);
  EXPECT_EQ(full.rules, "evdev");
  EXPECT_EQ(full.model, "pc105");
  EXPECT_EQ(full.layouts, "us,de");
  EXPECT_EQ(full.variants, ",nodeadkeys");
  EXPECT_EQ(full.options, "grp:x");
}

}  // namespace

namespace {

TEST_F(x11_input, held_keys_are_the_keys_the_server_holds_down) {
  auto keys = platform::make_x11_held_keys();
  ASSERT_NE(keys, nullptr);
  platform::test::x_client_t client;
  // Left shift held, then let go.
  XTestFakeKeyEvent(client.display(), 50, True, 0);
  XSync(client.display(), False);
  EXPECT_TRUE(eventually([&] {
    const auto held = keys->held();
    return held && held->count(50) == 1;
  }));
  XTestFakeKeyEvent(client.display(), 50, False, 0);
  XSync(client.display(), False);
  EXPECT_TRUE(eventually([&] {
    const auto held = keys->held();
    return held && held->count(50) == 0;
  }));
}

}  // namespace
