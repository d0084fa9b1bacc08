#include "ui/session/features/tunnel_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "config/store/config_location.h"
#include "config/store/config_test_util.h"
#include "netservices/tunnel/startup_script_settings.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

constexpr const char* fwd_key = "tq.session.tcp_tunneling.fwd.local.77";
constexpr const char* bwd_key = "tq.session.tcp_tunneling.bwd.local.77";

class tunnel_dialog_test : public ::testing::Test {
 protected:
  tunnel_dialog_test() {
    provider.add_layer(config::config_location_user,
                       std::make_unique<config_test::memory_layer_t>());
  }
  std::string value(const char* key) {
    base::string_t text;
    if (!provider.get_at(config::config_location_user, key, text)) return "<none>";
    return text.c_str();
  }
  void open(const char* alias = "") {
    app::tcp_tunnel_rules_t forward(provider, 0, 77, alias);
    app::tcp_tunnel_rules_t reverse(provider, 1, 77, alias);
    dialog.set_rules(forward, reverse);
    dialog.set_script(app::load_startup_script(provider, 77, alias));
  }
  void type(int row, int column, const char* text) {
    QLineEdit* f = dialog.field(row, column);
    ASSERT_NE(f, nullptr) << row << "," << column;
    f->setText(text);
  }
  config::config_provider_t provider;
  ui::testing::table_texts_t texts{{{"tq.tcp_tunnel.rules_for_fwd", "Forward rules for %s"},
                                    {"tq.tcp_tunnel.duplicates", "Duplicate ports"},
                                    {"tq.tcp_tunnel.empty_ports", "Ports missing"}}};
  ui::tunnel_dialog_t dialog{texts, provider};
};

TEST_F(tunnel_dialog_test, stored_rules_become_rows_and_rows_become_rules_again) {
  provider.set(config::config_location_user, fwd_key, "8080@192.168.1.5:80");
  provider.set(config::config_location_user, bwd_key, "8080@192.168.1.5:80");
  open();
  const auto& rows = dialog.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].header_text, "Forward rules for 77");
  EXPECT_EQ(rows[1].item, (ui::tunnel_item_t{false, "", "8080", "192.168.1.5", "80"}));
  EXPECT_TRUE(rows[2].header);
  EXPECT_EQ(rows[3].item, (ui::tunnel_item_t{true, "192.168.1.5", "80", "", "8080"}));
  EXPECT_TRUE(dialog.field(1, 0)->isReadOnly());
  EXPECT_FALSE(dialog.field(3, 0)->isReadOnly());

  // Typed text survives adding and deleting rows; a forward rule goes
  // above the reverse header, a reverse one at the end.
  type(1, 1, "9090");
  dialog.add_rule(true);
  ASSERT_EQ(dialog.rows().size(), 5u);
  EXPECT_EQ(dialog.rows()[2].item.remote_address, "localhost");
  EXPECT_TRUE(dialog.rows()[3].header);
  dialog.add_rule(false);
  EXPECT_EQ(dialog.rows().back().item.local_address, "localhost");
  dialog.delete_rule(5);
  dialog.delete_rule(2);
  EXPECT_EQ(dialog.field(1, 1)->text(), "9090");
  int result = -1;
  dialog.set_callback([&](int r) { result = r; });
  ASSERT_TRUE(dialog.save());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(value(fwd_key), "9090@192.168.1.5:80,");
  EXPECT_EQ(value(bwd_key), "8080@192.168.1.5:80,");
}

TEST_F(tunnel_dialog_test, save_is_blocked_by_conflicts_bad_ports_and_hosts) {
  open();
  ASSERT_EQ(dialog.rows().size(), 3u);  // one blank forward row to fill in
  EXPECT_EQ(dialog.rows()[1].item.remote_address, "localhost");
  struct case_t {
    const char* port_a;
    const char* host_b;
    const char* dest_b;
    const char* error;
  };
  const case_t cases[] = {
      {"8080", "localhost", "81", "Duplicate ports"},
      {"8080", "localhost", "80", ""},  // identical rules are no conflict
      {"0", "localhost", "80", "Ports missing"},
      {"", "localhost", "80", "Ports missing"},
      {"8081", "fe80::1", "80", "Ports missing"},
      {"8081", "my host", "80", "Ports missing"},
  };
  dialog.add_rule(true);
  for (const auto& c : cases) {
    type(1, 1, c.port_a);
    type(1, 3, "localhost");
    type(1, 4, "80");
    type(2, 1, "8080");
    type(2, 3, c.host_b);
    type(2, 4, c.dest_b);
    const std::string before = value(fwd_key);
    const bool saved = dialog.save();
    EXPECT_EQ(saved, *c.error == 0) << c.port_a << " " << c.host_b;
    if (!saved) {
      EXPECT_EQ(dialog.error_line().text(), QString::fromUtf8("\u26a0\ufe0f ") + c.error)
          << c.port_a << " " << c.host_b;
      EXPECT_EQ(value(fwd_key), before);  // nothing stored
    }
  }
  // The port fields take at most five digits, nothing else.
  QLineEdit* port = dialog.field(1, 1);
  port->clear();
  QTest::keyClicks(port, "65536x9");
  EXPECT_EQ(port->text(), "65536");
  EXPECT_FALSE(dialog.save());
}

TEST_F(tunnel_dialog_test, script_controls_follow_their_switch) {
  open();
  EXPECT_TRUE(dialog.script_box().isHidden());
  EXPECT_TRUE(dialog.script_body().isHidden());
  ASSERT_TRUE(dialog.save());
  EXPECT_EQ(value("tq.session.tcp_tunneling.script.77.enabled"), "<none>");

  provider.set(config::config_location_user, ui::tunnel_dialog_t::key_script_feature, "true");
  open();
  EXPECT_FALSE(dialog.script_box().isHidden());
  EXPECT_TRUE(dialog.terminal_box().isHidden());
  dialog.script_box().click();
  EXPECT_FALSE(dialog.terminal_box().isHidden());
  dialog.script_body().setPlainText("echo one\necho two");
  ASSERT_TRUE(dialog.save());
  const startup_script_config_t stored = app::load_startup_script(provider, 77, "");
  EXPECT_TRUE(stored.enabled);
  EXPECT_STREQ(stored.script.c_str(), "echo one\necho two");
}

}  // namespace
