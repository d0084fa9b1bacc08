// The peer's system information in the session window: the information
// popover asks the session when it opens, the answer comes on another
// thread and fills the popover's system section on the main thread, the
// sysinfo permission asks again or drops the record, and a window closed
// before the answer is never reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <QStringList>

#include "channels/capabilities/capability_set.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/session/info/system_info_request.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

struct running_actions_t : app::test::session_parts_t {
  running_actions_t() { facts.peer_capabilities = app::test::capabilities_of({"sysinfo"}); }
  app::session_settings_t settings_of{
      settings.provider.get(), 42, facts, permissions, sender, view, &usage, nullptr};
  app::session_actions_t actions{
      settings.provider.get(), facts, permissions, sender, settings_of, view, sequences, &usage};
};

base::system_info_t peer_record(const char* host) {
  base::system_info_t record;
  record.host_name = host;
  record.os = "Linux 6.1";
  record.bitness = 64;  // the section shows only with the word size or memory
  base::system_info_t::interface_t card;
  card.name = "eth0";
  card.mac = "02:00:00:00:00:01";
  card.addresses = "10.0.0.2";
  card.dhcp = "10.0.0.1";
  record.interfaces.append(card);
  return record;
}

// The answer as the session gives it: on a thread of its own.
void answer_from_the_session(app::session_actions_t& actions, const base::system_info_t& record,
                             std::uint32_t status) {
  std::thread session_thread([&] { actions.on_system_information(record, status); });
  session_thread.join();
}

std::optional<QString> value_of(ui::info_popover_t& popover, const char* label) {
  const auto& rows = popover.model().rows();
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const ui::info_row_t& row) { return row.label == label; });
  if (it == rows.end()) return std::nullopt;
  return it->value;
}

class window_sysinfo_test : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.actions_ = &running.actions;
    controller.words_[app::permission_sysinfo] = allowed();
    claim = window->claim(&session, &session, nullptr, [] {});
    ASSERT_TRUE(window->set_session_runner(claim, [](std::function<void()> work) {
      work();
      return true;
    }));
    ASSERT_TRUE(window->set_controller(claim, &controller));
    running.peer.take();
  }
  static app::permission_state_t allowed() {
    app::permission_state_t word;
    word.set_allowed(true);
    word.set_supported(true);
    return word;
  }

  platform::main_queue_t& queue = platform::main_queue();
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts{{{"tq.status.tooltip.cipher", "%s %s"}}};
  ui::keyboard_grab_t grab{nullptr, nullptr};
  std::unique_ptr<ui::window_controller_t> window =
      std::make_unique<ui::window_controller_t>(queue, texts, grab);
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  running_actions_t running;
  std::uint64_t claim = 0;
};

// The row of the link's cipher: the cipher's name and the peer
// certificate's fingerprint in lower-case hex, from the session, then again
// as the session reports a change.
TEST_F(window_sysinfo_test, the_popover_shows_the_sessions_cipher_and_fingerprint) {
  const auto cipher_row = [this]() -> QString {
    for (const ui::info_row_t& row : window->info_popover()->model().rows()) {
      if (row.kind == ui::info_row_t::text_column) return row.label;
    }
    return {};
  };
  const std::uint8_t print[] = {0xAB, 0x01, 0xFF};
  controller.peer_.peer_text = "TLS_AES_256_GCM_SHA384";
  controller.peer_.peer_picture = base::auto_blob_t(print, sizeof print);
  window->toggle_info_popover();
  ASSERT_NE(window->info_popover(), nullptr);
  EXPECT_EQ(cipher_row(), QString("TLS_AES_256_GCM_SHA384 ab01ff"));
  controller.peer_.peer_text = "TLS_CHACHA20_POLY1305_SHA256";
  window->session_info_changed();
  EXPECT_EQ(cipher_row(), QString("TLS_CHACHA20_POLY1305_SHA256 ab01ff"));
}

TEST_F(window_sysinfo_test, the_popover_asks_and_shows_the_answer_then_follows_the_permission) {
  window->toggle_info_popover();
  ui::info_popover_t* popover = window->info_popover();
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(running.peer.take(), (std::vector<std::string>{"opt 15=0"}));
  EXPECT_FALSE(value_of(*popover, "tq.sys_info.comp_name").has_value());

  answer_from_the_session(running.actions, peer_record("desk-a"), 0);
  ASSERT_TRUE(ui::testing::run_events_until(
      [&] { return value_of(*popover, "tq.sys_info.comp_name") == QString("desk-a"); }));
  EXPECT_EQ(value_of(*popover, "tq.sys_info.net.mac"), QString("02:00:00:00:00:01"));
  EXPECT_EQ(value_of(*popover, "tq.sys_info.net.dhcp"), QString("10.0.0.1"));

  // Closed and opened again: asked anew; a refusal keeps what is shown.
  window->toggle_info_popover();
  window->toggle_info_popover();
  EXPECT_EQ(running.peer.take(), (std::vector<std::string>{"opt 15=0"}));
  answer_from_the_session(running.actions, {}, 2);
  ui::testing::run_events_until([] { return false; }, 50);
  EXPECT_EQ(value_of(*popover, "tq.sys_info.comp_name"), QString("desk-a"));

  // The peer takes the permission back: the record goes at once.
  controller.words_[app::permission_sysinfo] = app::permission_state_t();
  window->panel_view().permission_changed(app::permission_sysinfo);
  EXPECT_FALSE(value_of(*popover, "tq.sys_info.comp_name").has_value());
  EXPECT_TRUE(running.peer.take().empty());
  // Given back: asked again, and the new answer shows.
  controller.words_[app::permission_sysinfo] = allowed();
  window->panel_view().permission_changed(app::permission_sysinfo);
  EXPECT_EQ(running.peer.take(), (std::vector<std::string>{"opt 15=0"}));
  answer_from_the_session(running.actions, peer_record("desk-b"), 0);
  EXPECT_TRUE(ui::testing::run_events_until(
      [&] { return value_of(*popover, "tq.sys_info.comp_name") == QString("desk-b"); }));
  // Another permission asks nothing.
  window->panel_view().permission_changed(app::permission_whiteboard);
  EXPECT_TRUE(running.peer.take().empty());
}

TEST_F(window_sysinfo_test, an_answer_after_the_window_closed_reaches_nothing) {
  window->toggle_info_popover();
  EXPECT_EQ(running.peer.take(), (std::vector<std::string>{"opt 15=0"}));
  // The answer is on its way to the main queue when the window goes.
  answer_from_the_session(running.actions, peer_record("desk-a"), 0);
  window->unclaim(claim);
  window.reset();
  EXPECT_TRUE(ui::testing::run_events_until([&] { return queue.posted_count() == 0; }));
}

TEST(system_info, the_copy_keeps_every_text_of_the_cores_record_in_its_place) {
  base::system_info_t record = peer_record("desk-a");
  record.hardware_model = "board";
  record.user_name = "ann";
  record.extra_text = "corp";
  record.program_version = "1.2.3";
  record.physical_memory = 8ull << 30;
  record.interfaces[0].netmasks = "255.0.0.0";
  record.interfaces[0].gateways = "10.0.0.254";
  record.interfaces[0].dns_servers = "10.0.0.53";
  record.processors.append({"cpu", 8, {}});
  record.disks.append({"sda", 1000});
  record.graphics_adapters.append({"gpu", 2048});
  record.displays.append({"HDMI-1", 1920, 1080});
  const ui::system_info_t out = ui::system_info_t::from_record(record);
  EXPECT_EQ(out.os_description, QString("Linux 6.1"));
  EXPECT_EQ(out.motherboard, QString("board"));
  EXPECT_EQ(out.comp_name, QString("desk-a"));
  EXPECT_EQ(out.user_name, QString("ann"));
  EXPECT_EQ(out.domain, QString("corp"));
  EXPECT_EQ(out.version, QString("1.2.3"));
  EXPECT_EQ(out.os_bits, 64U);
  EXPECT_EQ(out.ram_size, 8ull << 30);
  ASSERT_EQ(out.network_cards.size(), 1);
  const auto& card = out.network_cards[0];
  EXPECT_EQ((QStringList{card.name, card.mac, card.ip, card.mask, card.gate, card.dhcp, card.dns}),
            (QStringList{"eth0", "02:00:00:00:00:01", "10.0.0.2", "255.0.0.0", "10.0.0.254",
                         "10.0.0.1", "10.0.0.53"}));
  ASSERT_EQ(out.processors.size(), 1);
  EXPECT_EQ(out.processors[0].name, QString("cpu"));
  EXPECT_EQ(out.processors[0].cores, 8U);
  ASSERT_EQ(out.hard_disks.size(), 1);
  EXPECT_EQ(out.hard_disks[0].size, 1000U);
  ASSERT_EQ(out.graphic_cards.size(), 1);
  EXPECT_EQ(out.graphic_cards[0].size, 2048U);
  ASSERT_EQ(out.monitors.size(), 1);
  EXPECT_EQ(out.monitors[0].height, 1080U);
}

}  // namespace
