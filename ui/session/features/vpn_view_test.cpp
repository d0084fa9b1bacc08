/*
 * Checks the VPN view against a fake session that stores the settings and counts starts and stops.
 * Reports enter through set_state, add_bytes and set_addresses, are posted to the main queue and
 * reach the labels only when the queue runs, so a test reports, calls settle(), then checks.
 * Clicks and the settings fields act directly on the main thread and need no settling.
 */
#include "ui/session/features/vpn_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

base::ip_address_t ip(const char* text) {
  base::ip_address_t a;
  EXPECT_TRUE(a.parse(text)) << text;
  return a;
}

// The session's side: its stored settings and the start and stop asked.
struct fake_vpn_session_t final : ui::i_vpn_session_t {
  bool automatic = false;
  // The three addresses differ, so a field filled from the wrong getter shows; the one mask serves
  // both the automatic and the manual page.
  base::ip_address_t start = ip("10.8.0.1"), client = ip("10.9.0.2"), server = ip("10.9.0.1"),
                     mask = ip("255.255.255.0");
  int starts = 0, stops = 0;
  bool vpn_auto_config() override { return automatic; }
  base::ip_address_t vpn_start_ip() override { return start; }
  base::ip_address_t vpn_client_ip() override { return client; }
  base::ip_address_t vpn_server_ip() override { return server; }
  base::ip_address_t vpn_default_netmask() override { return mask; }
  void set_vpn_auto_config(bool on) override { automatic = on; }
  void set_vpn_start_ip(const base::ip_address_t& a) override { start = a; }
  void set_vpn_client_ip(const base::ip_address_t& a) override { client = a; }
  void set_vpn_server_ip(const base::ip_address_t& a) override { server = a; }
  void set_vpn_default_netmask(const base::ip_address_t& a) override { mask = a; }
  void start_vpn() override { ++starts; }
  void stop_vpn() override { ++stops; }
};

class vpn_view_test : public ::testing::Test {
 protected:
  // The queue runs its blocks in order, so once this marker has run, the reports posted before it
  // have been applied.
  void settle() {
    bool done = false;
    queue.post([&] { done = true; });
    ASSERT_TRUE(ui::testing::run_events_until([&] { return done; }));
  }
  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  // A key left out of this table comes back as the key itself, which the cases below expect for
  // the offline and connecting states.
  ui::testing::table_texts_t texts{{{"tq.vpn.state.connected", "Connected"},
                                    {"tq.vpn.error.tun_device", "No tunnel device"},
                                    {"tq.vpn.start", "Start"},
                                    {"tq.vpn.stop", "Stop"}}};
  fake_vpn_session_t session;
  // Declared last and so destroyed first: the view refers to the texts, the queue and the session
  // above.
  ui::vpn_view_t view{texts, queue};
};

TEST_F(vpn_view_test, states_and_errors) {
  view.set_session(&session);
  EXPECT_EQ(view.local_value().text(), "0.0.0.0");
  EXPECT_EQ(view.sent_value().text(), "0 bytes");
  struct case_t {
    std::int32_t state, error;
    const char* text;
    const char* button;
    bool enabled, info;
  };
  // Code 2 is ignored in states 0 and 2 and named in state 3. Code 9 has no translation key, so
  // the status is empty. State 7 is none of the four, yet the error's text shows and the button is
  // enabled without a label.
  const case_t cases[] = {
      {0, 2, "tq.vpn.state.offline", "Start", true, false},
      {1, 0, "tq.vpn.state.connecting", "Start", false, true},
      {2, 2, "Connected", "Stop", true, true},
      {3, 2, "No tunnel device", "Start", true, false},
      {3, 9, "", "Start", true, false},
      {7, 2, "No tunnel device", "", true, true},
  };
  for (const auto& c : cases) {
    view.set_state(c.state, c.error, true);
    settle();
    EXPECT_EQ(view.status().text(), c.text) << c.state << " " << c.error;
    EXPECT_EQ(view.button().text(), c.button) << c.state;
    EXPECT_EQ(view.button().isEnabled(), c.enabled) << c.state;
    EXPECT_EQ(view.info_shown(), c.info) << c.state;
    EXPECT_EQ(view.settings_shown(), !c.info) << c.state;
  }
  view.set_state(2, 0, false);
  settle();
  EXPECT_EQ(view.status().palette().color(QPalette::WindowText), QColor(40, 160, 60));
  view.button().click();
  view.set_state(0, 0, false);
  settle();
  view.button().click();
  EXPECT_EQ(session.stops, 1);
  EXPECT_EQ(session.starts, 1);
}

TEST_F(vpn_view_test, reports_from_another_thread_add_up_on_the_main_thread) {
  std::thread reporter([&] {
    view.add_bytes(100, 200);
    view.add_bytes(50, 0);
    view.set_addresses(ip("10.9.0.2"), ip("fd00::1"));
  });
  // Joined before settling: the three reports must be queued ahead of settle()'s marker, or the
  // sums 100 + 50 and 200 + 0 could be read too early.
  reporter.join();
  settle();
  EXPECT_EQ(view.sent(), 150u);
  EXPECT_EQ(view.received(), 200u);
  EXPECT_EQ(view.sent_value().text(), "150 bytes");
  EXPECT_EQ(view.local_value().text(), "10.9.0.2");
  EXPECT_EQ(view.remote_value().text(), "fd00:0:0:0:0:0:0:1");
}

TEST_F(vpn_view_test, settings_round_trip_through_the_session) {
  ui::vpn_settings_view_t& settings = view.settings();
  settings.redraw();
  EXPECT_EQ(settings.page(), -1);  // no session yet: no page
  view.set_session(&session);
  EXPECT_EQ(settings.page(), 1);
  EXPECT_EQ(settings.client_ip().text(), "10.9.0.2");
  EXPECT_EQ(settings.manual_mask().text(), "255.255.255.0");
  settings.manual_mask().setText("10.0.0.1");  // any address goes, masks too
  settings.address_entered(&settings.manual_mask());
  EXPECT_EQ(session.mask, ip("10.0.0.1"));
  settings.server_ip().setText("10.0.0");  // incomplete: the stored text comes back
  settings.address_entered(&settings.server_ip());
  EXPECT_EQ(settings.server_ip().text(), "10.9.0.1");
  // The click stores the mode and turns the page at once; the mask typed on the manual page shows
  // here too, as the session holds just one.
  settings.auto_config().click();
  EXPECT_TRUE(session.automatic);
  EXPECT_EQ(settings.page(), 0);
  EXPECT_EQ(settings.start_ip().text(), "10.8.0.1");
  EXPECT_EQ(settings.auto_mask().text(), "10.0.0.1");
}

}  // namespace
