#include "session/outgoing/session_settings.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/clipboard/clipboard_test_util.h"
#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

using lines_t = std::vector<std::string>;

struct settings_fixture_t : ::testing::Test, test::session_parts_t {
  platform::test::memory_clipboard_t clipboard;
  clipboard_monitor_t monitor{clipboard, false, 0};
  std::vector<bool> channel_calls;
  session_settings_t subject{settings.provider.get(),
                             42,
                             facts,
                             permissions,
                             sender,
                             view,
                             &usage,
                             &monitor,
                             [this](bool on) { channel_calls.push_back(on); }};
};

// Each per-peer setting falls back to its global key, with the built-in
// default, and takes the peer's pair when there is one.
TEST_F(settings_fixture_t, every_setting_falls_back_to_its_global_key) {
  namespace k = setting_keys;
  const struct {
    peer_setting_key_t key;
    const char* global_default;
    const char* stored;
    bool boolean;
  } table[] = {
      {k::kbd_mode, "0", "2", false},
      {k::suppress_keys, "1", "false", true},
      {k::vpn_auto_config, "1", "false", true},
      {k::quality_preset, "0", "2", false},
      {k::quality_adaptive, "1", "false", true},
      {k::quality_lossless, "0", "true", true},
      {k::audio_playback, "1", "0", false},
      {k::sync_clipboard, "1", "false", true},
      {k::sync_clipboard_files, "1", "false", true},
      {k::auto_keyboard, "1", "false", true},
      {k::cursor_option, "2", "0", false},
      {k::follow_cursor, "0", "true", true},
      {k::follow_focus, "0", "1", false},
      {k::show_keyboard, "0", "true", true},
      {k::touch_mode, "2", "1", false},
      {k::move_size_helper, "0", "true", true},
      {k::view_mode, "1", "3", false},
      {k::lock_remote_account, "0", "true", true},
      {k::encoding_mode, "0", "1", false},
      {k::night_mode, "0", "true", true},
      {k::auto_mouse_capture, "0", "true", true},
      {k::remote_sort_order, "4", "36", false},
      {k::local_sort_order, "4", "36", false},
  };
  peer_settings_t& store = subject.store();
  const auto read = [&](const peer_setting_key_t& key, bool boolean) {
    return boolean ? std::to_string(store.read_bool(key.global_key, key.session_key))
                   : std::to_string(store.read_number(key.global_key, key.session_key));
  };
  for (const auto& row : table) {
    EXPECT_EQ(read(row.key, row.boolean), row.global_default) << row.key.session_key;
    settings.set_user(row.key.session_key, (std::string("7:9;42:") + row.stored).c_str());
    const std::string stored =
        row.boolean ? (std::string(row.stored) == "true" ? "1" : "0") : std::string(row.stored);
    EXPECT_EQ(read(row.key, row.boolean), stored) << row.key.session_key;
  }
  // The addresses and start paths.
  EXPECT_EQ(subject.vpn_start_ip().to_string(), "172.18.0.0");
  EXPECT_EQ(subject.vpn_client_ip().to_string(), "10.0.0.1");
  EXPECT_EQ(subject.vpn_server_ip().to_string(), "10.0.0.2");
  EXPECT_EQ(subject.vpn_default_netmask().to_string(), "255.255.255.252");
  EXPECT_EQ(subject.start_path(true), "");
  subject.set_start_path(true, "C:\\x");
  EXPECT_EQ(subject.start_path(true), "C:\\x");
  EXPECT_EQ(subject.start_path(false), "");
  EXPECT_EQ(subject.sort_order(true), (sort_order_t{4, true}));
}

TEST_F(settings_fixture_t, keyboard_mode_needs_both_keyboard_capabilities) {
  facts.peer_capabilities = test::capabilities_of({"keyboard2"});
  subject.set_keyboard_mode(2, 28);
  EXPECT_EQ(subject.keyboard_mode(), 0u);
  EXPECT_EQ(settings.user_value("tq.session.kbd_mode"), "42:0");
  facts.peer_capabilities = test::capabilities_of({"keyboard2", "keyboard_unicode"});
  subject.set_keyboard_mode(2, 28);
  EXPECT_EQ(subject.keyboard_mode(), 2u);
  EXPECT_EQ(panel.take(), (lines_t{"compose", "compose"}));
}

TEST_F(settings_fixture_t, quality_options_by_preset_and_adaptive_state) {
  facts.peer_capabilities = test::capabilities_of({"lossless_codec", "video_mode"});
  const struct {
    std::uint32_t preset;
    std::uint32_t encoding;
    bool force;
    lines_t options;
  } fixed[] = {
      {0, 0, false, {"opt 7=0", "opt 19=0", "opt 1=9", "opt 8=45"}},
      {1, 0, true, {"opt 7=0", "opt 19=0", "opt 1=7", "opt 8=20"}},
      {2, 0, false, {"opt 7=0", "opt 19=0", "opt 1=4", "opt 8=0"}},
      {2, 1, false, {"opt 7=0", "opt 19=0", "opt 1=4", "opt 8=10"}},
      {5, 0, false, {"opt 7=0", "opt 19=0"}},
  };
  for (const auto& c : fixed) {
    subject.set_quality_preset(c.preset);
    if (c.encoding == 1) subject.set_encoding_mode(1);
    peer.take();
    subject.apply_quality(c.force);
    EXPECT_EQ(peer.take(), c.options) << c.preset;
    subject.set_encoding_mode(0);
  }
  // Lossless on: option 19 = 1 even without the codec's memory.
  facts.physical_memory = 1u << 30;
  subject.set_lossless_reported(true);
  peer.take();
  subject.set_quality_preset(0);
  EXPECT_EQ(peer.take(), (lines_t{"opt 7=0", "opt 19=1", "opt 1=9", "opt 8=45"}));
  subject.set_lossless_reported(false);
  // Adaptive quality needs the feature and the peer.
  facts.peer_capabilities |= test::capabilities_of({"quality_adaptive"});
  facts.physical_memory = 0;
  subject.set_quality_adaptive(true);
  subject.set_quality_preset(1);
  peer.take();
  subject.apply_quality(false);
  EXPECT_EQ(peer.take(), (lines_t{"opt 19=0", "opt 7=2"}));
  subject.apply_quality(true);
  EXPECT_EQ(peer.take(), (lines_t{"opt 1=7", "opt 8=20", "opt 19=0", "opt 7=2"}));
  settings.set_user("tq.features.quality_adaptive", "false");
  EXPECT_FALSE(subject.quality_adaptive());
}

TEST_F(settings_fixture_t, lossless_needs_the_codec_and_memory) {
  subject.set_lossless(true);
  EXPECT_FALSE(subject.lossless());
  facts.peer_capabilities = test::capabilities_of({"lossless_codec", "video_mode"});
  facts.physical_memory = 2ull << 30;
  EXPECT_FALSE(subject.lossless_available());
  facts.physical_memory = 3ull << 30;
  EXPECT_TRUE(subject.lossless_available());
  subject.set_lossless(true);
  EXPECT_TRUE(subject.lossless());
  EXPECT_EQ(settings.user_value("tq.session.quality_lossless"), "42:true");
  // Video mode switches it off, stores it and then sends option 24.
  peer.take();
  subject.set_encoding_mode(1);
  EXPECT_FALSE(subject.lossless());
  EXPECT_EQ(settings.user_value("tq.session.quality_lossless"), "42:false");
  const lines_t sent = peer.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "opt 24=1");
  EXPECT_EQ(settings.user_value("tq.session.encoding_mode"), "42:1");
  // Without video mode nothing happens.
  facts.peer_capabilities = 0;
  subject.set_encoding_mode(0);
  peer.take();
  subject.set_encoding_mode(1);
  EXPECT_TRUE(peer.take().empty());
  EXPECT_EQ(subject.encoding_mode(), 0u);
}

TEST_F(settings_fixture_t, clipboard_switches_set_the_sync_mode_and_the_channel) {
  allow(permission_clipboard);
  allow(permission_clipboard_files);
  monitor.set_sync_mode(3);
  // Without "clipboard_split": files follow text, option 21 before 3.
  subject.set_clipboard_enabled(false);
  EXPECT_EQ(peer.take(), (lines_t{"opt 21=0", "opt 3=0"}));
  EXPECT_EQ(monitor.sync_mode(), 0u);
  EXPECT_EQ(settings.user_value("tq.session.sync_clipbrd"), "42:false");
  EXPECT_EQ(channel_calls, (std::vector<bool>{}));
  subject.set_clipboard_enabled(true);
  EXPECT_EQ(peer.take(), (lines_t{"opt 21=1", "opt 3=1"}));
  EXPECT_EQ(monitor.sync_mode(), 3u);
  EXPECT_EQ(channel_calls, (std::vector<bool>{true}));
  // With it, each bit on its own.
  facts.peer_capabilities = test::capabilities_of({"clipboard_split"});
  subject.set_clipboard_files_enabled(false);
  EXPECT_EQ(monitor.sync_mode(), 1u);
  subject.set_clipboard_enabled(false);
  EXPECT_EQ(peer.take(), (lines_t{"opt 21=0", "opt 22=0"}));
  EXPECT_EQ(monitor.sync_mode(), 0u);
  EXPECT_EQ(channel_calls, (std::vector<bool>{true, false}));
}

TEST_F(settings_fixture_t, without_a_sync_mode_the_service_hears_the_clipboard_state) {
  session_settings_t bare(settings.provider.get(), 42, facts, permissions, sender, view, &usage,
                          nullptr);
  allow(permission_clipboard);
  bare.set_clipboard_enabled(true);
  EXPECT_EQ(service.take(), (lines_t{"act 3 f3", "act 3 f3"}));
  bare.set_clipboard_enabled(false);
  EXPECT_EQ(service.take(), (lines_t{"act 3 f0", "act 3 f0"}));
}

TEST_F(settings_fixture_t, cursor_option_and_following_stay_in_step) {
  image.cursor = 2;
  subject.set_follow_remote_cursor(true);
  peer.take();
  subject.set_cursor_option(0);
  EXPECT_FALSE(image.follow);
  EXPECT_EQ(peer.take(), (lines_t{"opt 6=0"}));
  EXPECT_EQ(settings.user_value("tq.session.follow_remote_cursor"), "42:false");
  subject.set_follow_remote_cursor(true);
  EXPECT_EQ(image.cursor, 2u);
  EXPECT_TRUE(image.follow);
  EXPECT_EQ(settings.user_value("tq.session.show_remote_cursor_option"), "42:2");
  EXPECT_EQ(usage.lines.back(), "3,1 follow_rem_mouse state=enabled");
  // Without a remote image nothing is given and nothing sent.
  view.image = nullptr;
  peer.take();
  subject.set_cursor_option(1);
  EXPECT_TRUE(peer.take().empty());
  EXPECT_EQ(subject.cursor_option(), 0u);
}

TEST_F(settings_fixture_t, night_mode_suppress_keys_and_view_mode) {
  EXPECT_FALSE(subject.night_mode());
  settings.set_user("tq.session.night_mode", "42:true");
  EXPECT_TRUE(subject.night_mode());
  subject.set_night_mode(false);
  EXPECT_FALSE(subject.night_mode());
  EXPECT_FALSE(image.night);
  // Remembering off: key suppression goes to the global key.
  settings.set_user("tq.session.remember_settings", "false");
  subject.set_suppress_keys(false);
  EXPECT_EQ(settings.user_value("tq.image.suppress_keys"), "false");
  EXPECT_EQ(settings.user_value("tq.session.suppress_keys"), "<none>");
  EXPECT_EQ(panel.take(), (lines_t{"unsuppress"}));
  settings.set_user("tq.session.remember_settings", "true");
  // "Stretch" (image mode 1) is stored as 2 and a stored 2 loads as 1.
  subject.set_image_view_mode(1);
  EXPECT_EQ(settings.user_value("tq.session.viewmode"), "42:2");
  image.mode = 0;
  subject.apply_peer_settings();
  EXPECT_EQ(image.mode, 1u);
}

TEST_F(settings_fixture_t, loading_at_start_takes_the_peers_values) {
  facts.peer_capabilities = test::capabilities_of({"motion_input"});
  settings.set_user("tq.session.quality_preset", "42:2");
  settings.set_user("tq.session.audio.playback", "42:0");
  settings.set_user("tq.session.show_remote_cursor_option", "42:0");
  settings.set_user("tq.session.follow_remote_focus", "42:1");
  subject.apply_peer_settings();
  EXPECT_EQ(subject.quality_preset(), 2u);
  EXPECT_FALSE(subject.audio_wanted());
  EXPECT_EQ(image.cursor, 0u);
  EXPECT_TRUE(image.focus_following);
  // A motion-input peer without a stored touch mode gets 0, which is stored.
  EXPECT_EQ(subject.touch_mode(), 0u);
  EXPECT_EQ(settings.user_value("tq.session.touch_mode"), "42:0");
  EXPECT_EQ(peer.take(), (lines_t{"opt 6=0", "opt 4=0"}));
}

// The time-outs are plain settings in milliseconds (no per-peer pairs);
// the image gets the same counts as durations.
TEST_F(settings_fixture_t, monitor_switch_timeouts_reach_the_image_in_milliseconds) {
  using ms = std::chrono::milliseconds;
  struct case_t {
    const char* texts[3];  // null: the key is left alone
    monitor_switch_timeouts_t expected;
  };
  const case_t cases[] = {
      {{nullptr, nullptr, nullptr}, {ms(750), ms(5000), ms(3000)}},
      {{"1200", "0", "45"}, {ms(1200), ms(0), ms(45)}},
      {{"12abc", "x", ""}, {ms(12), ms(5000), ms(3000)}},
      {{"18446744073709551614", "-1", "2500"}, {ms::max(), ms(5000), ms(2500)}},
  };
  for (const case_t& c : cases) {
    for (int i = 0; i < 3; ++i) {
      if (c.texts[i] != nullptr) settings.set_user(monitor_switch_timeout_keys[i], c.texts[i]);
    }
    image.timeouts.clear();
    subject.apply_monitor_switch_timeouts();
    ASSERT_EQ(image.timeouts.size(), 1u) << c.texts[0];
    EXPECT_EQ(image.timeouts[0], c.expected) << c.texts[0];
  }
  // Loading the peer's settings ends with them; without an image nothing goes anywhere.
  image.timeouts.clear();
  subject.apply_peer_settings();
  ASSERT_FALSE(image.timeouts.empty());
  EXPECT_EQ(image.timeouts.back(), (monitor_switch_timeouts_t{ms::max(), ms(5000), ms(2500)}));
  view.image = nullptr;
  subject.apply_monitor_switch_timeouts();
  EXPECT_EQ(image.timeouts.size(), 1u);
}

TEST_F(settings_fixture_t, playback_sends_only_options_23_and_24) {
  facts.playback = true;
  facts.peer_capabilities = test::capabilities_of({"video_mode"});
  allow(permission_audio);
  subject.set_audio_enabled(true);
  subject.set_permission_enabled(permission_privacy_feature, true);
  subject.set_cursor_option(1);
  subject.set_quality_preset(1);
  subject.set_encoding_mode(1);
  EXPECT_EQ(peer.take(), (lines_t{"opt 24=1"}));
  EXPECT_TRUE(usage.lines.empty());
  EXPECT_FALSE(permissions.get(permission_audio).is_enabled());
}

TEST_F(settings_fixture_t, audio_privacy_and_account_lock) {
  subject.set_audio_enabled(true);
  subject.set_audio_enabled(false);
  EXPECT_EQ(usage.lines, (lines_t{"3,1 audio enabled=1"}));
  EXPECT_EQ(settings.user_value("tq.session.audio.playback"), "42:0");
  subject.set_permission_enabled(permission_privacy_feature, true);
  EXPECT_TRUE(permissions.get(permission_privacy_feature).is_enabled());
  EXPECT_EQ(peer.take(), (lines_t{"opt 2=1", "opt 2=0", "opt 17=1"}));
  // The account lock is sent only while the permission is allowed.
  subject.set_lock_remote_account(true);
  EXPECT_TRUE(peer.take().empty());
  allow(permission_lock_desk);
  subject.set_lock_remote_account(true);
  EXPECT_EQ(peer.take(), (lines_t{"opt 16=1"}));
  EXPECT_EQ(settings.user_value("tq.session.lock_remote_account"), "42:true");
}

}  // namespace
}  // namespace app
