// The session commands over a fake session link and, for what the session
// remembers, over the real session settings and their user.conf.
#include "ui/session/menus/session_commands.h"

#include <gtest/gtest.h>

#include "platform/clipboard/clipboard_test_util.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/session/menus/controller_link.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

class fake_link_t final : public i_session_link_t {
 public:
  std::vector<std::string> calls;
  std::vector<app::key_event_t> keys;
  bool session = true, image = true;
  std::uint32_t mode = 2;
  QString typed;
  static std::string b(bool on) { return on ? "1" : "0"; }
  void note(std::string line) { calls.push_back(std::move(line)); }

  bool has_session() override { return session; }
  std::uint32_t view_mode() override { return mode; }
  bool has_remote_image() override { return image; }
  std::uint32_t quality_preset() override { return 2; }
  bool quality_adaptive() override { return true; }
  bool lossless_enabled() override { return true; }
  std::uint32_t remote_cursor_mode() override { return 1; }
  bool follow_remote_cursor() override { return true; }
  bool follow_remote_focus() override { return true; }
  std::uint32_t keyboard_mode() override { return 2; }
  void set_view_mode(std::uint32_t m) override { note("view mode " + std::to_string(m)); }
  void set_viewport_dimension(std::uint32_t w, std::uint32_t h) override {
    note("viewport " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_quality_preset(std::uint32_t p) override { note("preset " + std::to_string(p)); }
  void set_quality_adaptive(bool on) override { note("adaptive " + b(on)); }
  void set_lossless_enabled(bool on) override { note("lossless " + b(on)); }
  void set_remote_cursor_mode(std::uint32_t m) override { note("cursor " + std::to_string(m)); }
  void set_follow_remote_cursor(bool on) override { note("follow cursor " + b(on)); }
  void set_follow_remote_focus(bool on) override { note("follow focus " + b(on)); }
  void set_input_enabled(bool on) override { note("input " + b(on)); }
  void set_clipboard_enabled(bool on) override { note("clipboard " + b(on)); }
  void set_clipboard_files_enabled(bool on) override { note("clipboard files " + b(on)); }
  void set_audio_enabled(bool on) override { note("audio " + b(on)); }
  void set_block_input(bool on) override { note("block " + b(on)); }
  void set_privacy(bool on) override { note("privacy " + b(on)); }
  void set_lock_remote_account(bool on) override { note("lock " + b(on)); }
  void set_keyboard_mode(std::uint32_t m) override { note("keyboard " + std::to_string(m)); }
  void send_sas() override { note("sas"); }
  void send_key_event(const app::key_event_t& e) override {
    keys.push_back(e);
    note("key " + std::to_string(e.key) + (e.flags == 8 ? " up" : " down"));
  }
  void type_text(const QString& text) override {
    typed = text;
    note("type");
  }
  bool take_screenshot() override {
    note("screenshot");
    return true;
  }
  void request_sysinfo() override { note("sysinfo"); }
  void start_recording() override { note("record start"); }
  void stop_recording() override { note("record stop"); }
  void open_vpn() override { note("vpn"); }
};

struct commands_test : ::testing::Test {
  testing::table_texts_t texts;
  fake_link_t link;
  std::vector<std::string> panel;
  bool has_panel = true;
  std::optional<QRect> area = QRect(0, 0, 1001, 601);
  double scale = 2.0;
  int vpn_index = -1;
  QString clipboard;
  std::uint32_t held = 0, sent = 0;
  feature_inputs_t inputs;
  session_commands_t commands{link, texts, hooks()};

  session_panel_hooks_t hooks() {
    session_panel_hooks_t h;
    h.has_panel = [this] { return has_panel; };
    h.inputs = [this] { return inputs; };
    h.relayout = [this] { panel.push_back("layout"); };
    h.drawing_area = [this] { return area; };
    h.backing_scale = [this] { return scale; };
    h.show_elevation = [this] { panel.push_back("elevation dialog"); };
    h.show_switch_sides = [this] { panel.push_back("switch sides dialog"); };
    h.show_restart = [this] { panel.push_back("restart dialog"); };
    h.show_tcp_tunnel = [this] { panel.push_back("tunnel dialog"); };
    h.channel_index = [this](std::int32_t id) { return id == -5 ? vpn_index : -1; };
    h.select_channel = [this](int i) { panel.push_back("select " + std::to_string(i)); };
    h.disconnect = [this] { panel.push_back("disconnect"); };
    h.clipboard_text = [this] { return clipboard; };
    h.current_modifiers = [this] { return held; };
    h.take_sent_modifiers = [this] {
      const std::uint32_t s = sent;
      sent = 0;
      return s;
    };
    h.clipboard_files_cancelled = [this] { panel.push_back("files cancelled"); };
    return h;
  }
};

TEST_F(commands_test, view_mode_and_viewport_reach_the_session_with_a_new_layout) {
  commands.set_view_mode(1);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"view mode 1"}));
  EXPECT_EQ(commands.view_mode(), 2U);
  // Before the remote image exists only the layout is done again.
  link.image = false;
  commands.set_view_mode(2);
  EXPECT_EQ(link.calls.size(), 1U);
  EXPECT_EQ(panel, (std::vector<std::string>{"layout", "layout"}));
  EXPECT_EQ(commands.view_mode(), 0U);
  // Pixels over the backing scale, truncated; nothing without an area.
  commands.adapt_viewport_dimension();
  EXPECT_EQ(link.calls.back(), "viewport 500x300");
  area.reset();
  commands.adapt_viewport_dimension();
  EXPECT_EQ(link.calls.back(), "viewport 500x300");
}

TEST_F(commands_test, without_session_every_command_is_idle_and_answers_defaults) {
  link.session = false;
  commands.set_quality_preset(0);
  commands.send_sas();
  commands.set_input_state(true);
  commands.inject_key_down(115);
  commands.type_clipboard();
  commands.toggle_session_recording();
  commands.show_vpn_dialog();
  EXPECT_TRUE(link.calls.empty());
  EXPECT_EQ(commands.quality_preset(), 1);
  EXPECT_EQ(commands.remote_cursor_mode(), 0);
  EXPECT_EQ(commands.keyboard_mode(), 0);
  EXPECT_FALSE(commands.quality_adaptive());
  EXPECT_FALSE(commands.take_screenshot());
  EXPECT_FALSE(commands.is_screenshot_available());
}

TEST_F(commands_test, settings_permissions_and_requests_pass_their_arguments) {
  commands.set_quality_preset(0);
  commands.set_quality_adaptive(true);
  commands.set_lossless_image_enabled(false);
  commands.set_remote_cursor_mode(0);
  commands.set_follow_remote_cursor(true);
  commands.set_follow_remote_focus(false);
  commands.set_keyboard_mode(1);
  commands.set_audio_enabled(false);
  commands.set_block_state(true);
  commands.set_privacy_state(true);
  commands.set_lock_remote_account_enabled(false);
  commands.set_clipboard_enabled(false);
  commands.set_clipboard_files_enabled(true);
  EXPECT_TRUE(commands.take_screenshot());
  commands.send_sas();
  EXPECT_EQ(link.calls, (std::vector<std::string>{
                            "preset 0", "adaptive 1", "lossless 0", "cursor 0", "follow cursor 1",
                            "follow focus 0", "keyboard 1", "audio 0", "block 1", "privacy 1",
                            "lock 0", "clipboard 0", "clipboard files 1", "screenshot", "sas"}));
  // Switching the clipboard off cancels the waiting files.
  EXPECT_EQ(panel, (std::vector<std::string>{"files cancelled"}));
  commands.request_elevation();
  commands.request_switch_sides();
  commands.request_remote_restart();
  commands.show_tcp_tunnel_dialog();
  commands.disconnect_session();
  EXPECT_EQ(panel,
            (std::vector<std::string>{"files cancelled", "elevation dialog", "switch sides dialog",
                                      "restart dialog", "tunnel dialog", "disconnect"}));
  // The dialogs need the panel.
  has_panel = false;
  panel.clear();
  commands.request_elevation();
  commands.set_view_mode(0);
  EXPECT_TRUE(panel.empty());
}

TEST_F(commands_test, vpn_selects_its_channel_once_open) {
  commands.show_vpn_dialog();
  EXPECT_EQ(link.calls, (std::vector<std::string>{"vpn"}));
  vpn_index = 3;
  commands.show_vpn_dialog();
  EXPECT_EQ(link.calls.size(), 1U);
  EXPECT_EQ(panel, (std::vector<std::string>{"select 3"}));
}

TEST_F(commands_test, injected_keys_are_key_records_of_the_low_sixteen_bits) {
  commands.inject_key_down(0x10073);
  commands.inject_key_up(115);
  ASSERT_EQ(link.keys.size(), 2U);
  EXPECT_EQ(link.keys[0].kind, 0);
  EXPECT_EQ(link.keys[0].key, 0x73);
  EXPECT_EQ(link.keys[0].flags, 0);
  EXPECT_EQ(link.keys[1].flags, 8);
  EXPECT_EQ(link.keys[1].character, 0U);
}

TEST_F(commands_test, clipboard_is_typed_within_its_cap_in_whole_characters) {
  clipboard = QString(300, QChar('a'));
  commands.type_clipboard();
  EXPECT_EQ(link.typed.size(), 256);
  // 255 letters and then a character outside the basic plane: the pair
  // is the 256th character, kept whole.
  clipboard = QString(255, QChar('b')) + QString::fromUcs4(U"\U0001F600x");
  commands.type_clipboard();
  EXPECT_EQ(link.typed.size(), 257);
  EXPECT_TRUE(link.typed.back().isLowSurrogate());
  link.calls.clear();
  clipboard.clear();
  commands.type_clipboard();
  EXPECT_TRUE(link.calls.empty());
}

TEST_F(commands_test, modifiers_let_go_elsewhere_are_released_in_table_order) {
  // Left shift and right command held on the peer, released here; left
  // control still held.
  sent = 0x02 | 0x10 | 0x01;
  held = 0x01;
  commands.clear_modifier_key_inputs_if_needed();
  EXPECT_EQ(link.calls, (std::vector<std::string>{"key 59 up", "key 76 up"}));
  EXPECT_EQ(sent, 0U);  // read and reset
  EXPECT_EQ(modifiers_to_release(0x7F, 0),
            (std::vector<std::uint16_t>{59, 56, 60, 55, 54, 58, 61}));
  EXPECT_EQ(mac_key_to_key(56), 59);
  EXPECT_EQ(mac_key_to_key(99), 0);
  // A code without a key is released as key 0.
  link.calls.clear();
  commands.inject_key_up_with_virtual_key(99);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"key 0 up"}));
}

TEST_F(commands_test, recording_toggles_by_the_session_state) {
  inputs.has_panel = inputs.has_session = true;
  inputs.state = 2;
  inputs.recording = false;
  commands.toggle_session_recording();
  inputs.recording = true;
  commands.toggle_session_recording();
  EXPECT_EQ(link.calls, (std::vector<std::string>{"record start", "record stop"}));
}

// The real session settings behind the link: what the menus choose is
// remembered for the peer in user.conf.
struct remembered_test : ::testing::Test, app::test::session_parts_t {
  platform::test::memory_clipboard_t clipboard;
  app::clipboard_monitor_t monitor{clipboard, false, 0};
  app::session_settings_t subject{
      settings.provider.get(), 42, facts, permissions, sender, view, &usage, &monitor};
  testing::fake_controller_t controller = [this] {
    testing::fake_controller_t c;
    c.settings_ = &subject;
    return c;
  }();
  std::vector<std::function<void()>> queued;
  // The session's thread, run by the test.
  controller_link_t link{[this](std::function<void()> work) {
    queued.push_back(std::move(work));
    return true;
  }};
  testing::table_texts_t texts;
  session_panel_hooks_t hooks() {
    session_panel_hooks_t h;
    h.has_panel = [] { return true; };
    return h;
  }
  session_commands_t commands{link, texts, hooks()};
  void run_session() {
    for (auto& work : queued) work();
    queued.clear();
  }
};

TEST_F(remembered_test, view_mode_is_remembered_per_peer_in_user_conf) {
  settings.set_user("tq.session.remember_settings", "true");
  link.set_session(&controller, nullptr);
  run_session();
  // The menu's "stretch" is image mode 1, kept as 2; an unknown mode as 1.
  commands.set_view_mode(1);
  EXPECT_EQ(settings.user_value("tq.session.viewmode"), "<none>");  // not yet on its thread
  run_session();
  EXPECT_EQ(settings.user_value("tq.session.viewmode"), "42:2");
  EXPECT_EQ(image.mode, 1U);
  EXPECT_EQ(commands.view_mode(), 1U);
  commands.set_view_mode(7);
  run_session();
  EXPECT_EQ(settings.user_value("tq.session.viewmode"), "42:1");
  commands.set_quality_preset(2);
  run_session();
  EXPECT_EQ(settings.user_value("tq.session.quality_preset"), "42:2");
  EXPECT_EQ(commands.quality_preset(), 2);
  // Gone: nothing more is posted.
  run_session();
  link.set_session(nullptr, nullptr);
  commands.set_view_mode(0);
  EXPECT_TRUE(queued.empty());
}

}  // namespace
}  // namespace ui
