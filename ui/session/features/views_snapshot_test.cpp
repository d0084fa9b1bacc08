// Pictures of the session window's popovers and feature views in known
// states (see scripts/ui_snapshots.sh).

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "base/dispatch/main_queue_executor.h"
#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "ui/session/features/playback_bar.h"
#include "ui/session/features/tunnel_dialog.h"
#include "ui/session/features/vpn_view.h"
#include "ui/session/info/info_popover.h"
#include "ui/session/info/relay_popover.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using ui::testing::keep_snapshot;

struct stored_vpn_t final : ui::i_vpn_session_t {
  base::ip_address_t a(const char* t) {
    base::ip_address_t x;
    x.parse(t);
    return x;
  }
  bool vpn_auto_config() override { return false; }
  base::ip_address_t vpn_start_ip() override { return a("10.8.0.1"); }
  base::ip_address_t vpn_client_ip() override { return a("10.9.0.2"); }
  base::ip_address_t vpn_server_ip() override { return a("10.9.0.1"); }
  base::ip_address_t vpn_default_netmask() override { return a("255.255.255.0"); }
  void set_vpn_auto_config(bool) override {}
  void set_vpn_start_ip(const base::ip_address_t&) override {}
  void set_vpn_client_ip(const base::ip_address_t&) override {}
  void set_vpn_server_ip(const base::ip_address_t&) override {}
  void set_vpn_default_netmask(const base::ip_address_t&) override {}
  void start_vpn() override {}
  void stop_vpn() override {}
};

void settle(platform::main_queue_t& queue) {
  bool done = false;
  queue.post([&] { done = true; });
  ASSERT_TRUE(ui::testing::run_events_until([&] { return done; }));
}

TEST(session_window_snapshot, information_popover) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  ui::info_popover_t popover(texts);
  ui::info_inputs_t in;
  in.user.client_id = 123456789;
  in.user.alias = "ada@example.org";
  in.user.flags = app::user_identity_t::flag_verified;
  in.session_time = ui::session_time_text(754000000ull);
  in.cipher = "ECDHE-RSA-AES256-GCM-SHA384 TLSv1.2 Kx=ECDH Au=RSA Enc=AESGCM(256) Mac=AEAD";
  in.fingerprint = ui::fingerprint_text({0x3f, 0x9a, 0x01, 0xc4, 0x77, 0x10});
  in.direct = true;
  in.permission = [](std::uint32_t index) {
    if (index == app::permission_vpn) return app::permission_state_t(0);
    if (index == app::permission_audio) return app::permission_state_t(app::permission_supported);
    return app::permission_state_t(app::permission_supported | app::permission_allowed);
  };
  base::system_info_t record;
  record.os = "Debian GNU/Linux 13";
  record.bitness = 64;
  record.physical_memory = 16ull << 30;
  record.host_name = "workstation";
  record.user_name = "ada";
  record.program_version = "1.4.2";
  record.processors = {{"AMD Ryzen 7 5800X", 8, {}}};
  record.disks = {{"nvme0n1", 1000ull << 30}};
  in.system = ui::system_info_t::from_record(record);
  popover.set_inputs(in);
  popover.refresh();
  // At the size it opens with.
  popover.resize(popover.sizeHint());
  popover.show();
  keep_snapshot(popover, "session_information_popover");
}

TEST(session_window_snapshot, relay_popover) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  app::relay_info_t info{"relay-fra-2.korvane.net", "TCP 443", "", "", "TLS 1.3 AES-256-GCM", ""};
  ui::relay_popover_t popover(texts, {[] { return 2u; }, [info] { return info; }, [] {}});
  popover.show();
  keep_snapshot(popover, "session_relay_popover");
}

TEST(session_window_snapshot, vpn_view_off_and_connected) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  stored_vpn_t session;
  ui::vpn_view_t view(texts, queue);
  view.resize(520, 380);
  view.set_session(&session);
  view.show();
  keep_snapshot(view, "session_vpn_view_off");
  base::ip_address_t local, remote;
  local.parse("10.9.0.2");
  remote.parse("10.9.0.1");
  view.set_state(2, 0, false);
  view.set_addresses(local, remote);
  view.add_bytes(48213, 1290345);
  settle(queue);
  keep_snapshot(view, "session_vpn_view_connected");
}

TEST(session_window_snapshot, tunnel_dialog_with_rules_and_an_error) {
  ui::testing::table_texts_t texts(ui::testing::english_table());
  config::config_provider_t provider;
  provider.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  provider.set(config::config_location_user, "tq.session.tcp_tunneling.fwd.local.123456789",
               "8080@localhost:80,8081@localhost:81");
  provider.set(config::config_location_user, "tq.session.tcp_tunneling.bwd.local.123456789",
               "2222@192.168.1.5:22");
  ui::tunnel_dialog_t dialog(texts, provider);
  dialog.set_rules(app::tcp_tunnel_rules_t(provider, 0, 123456789, ""),
                   app::tcp_tunnel_rules_t(provider, 1, 123456789, ""));
  dialog.field(2, 1)->setText("8080");
  EXPECT_FALSE(dialog.save());
  dialog.show();
  keep_snapshot(dialog, "session_tunnel_dialog");
}

TEST(session_window_snapshot, playback_bar_over_a_recording) {
  QWidget view;
  view.resize(900, 500);
  auto* picture = new QLabel(&view);
  QImage desk(900, 500, QImage::Format_RGB32);
  QPainter p(&desk);
  p.fillRect(desk.rect(), QColor(30, 70, 130));
  p.fillRect(QRect(80, 60, 520, 300), QColor(236, 236, 236));
  p.fillRect(QRect(80, 60, 520, 26), QColor(200, 200, 205));
  p.end();
  picture->setPixmap(QPixmap::fromImage(desk));
  picture->setGeometry(0, 0, 900, 500);
  auto* bar = new ui::playback_bar_t(&view);
  bar->set_recording_length(754000);
  bar->update_progress(302000);
  bar->forward_pressed();
  bar->resize(620, 44);
  bar->move((900 - 620) / 2, 500 - 44 - 16);
  view.show();
  keep_snapshot(view, "session_playback_bar");
}

}  // namespace
