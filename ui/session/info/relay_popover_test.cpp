#include "ui/session/info/relay_popover.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/widgets/qt_app_test_util.h"

namespace {

ui::testing::table_texts_t texts{{{"tq.dlg.netinfo.no_proxy", "No proxy"},
                                  {"tq.dlg.netinfo.connected_header", "Connected"},
                                  {"tq.dlg.netinfo.connecting_header", "Connecting"}}};

TEST(relay_button, colour_by_state) {
  EXPECT_EQ(ui::relay_button_tint(1), QColor(255, 149, 0));
  EXPECT_FALSE(ui::relay_button_tint(2).has_value());
  for (std::uint32_t state : {0u, 3u, 77u}) {
    EXPECT_EQ(ui::relay_button_tint(state), QColor(251, 65, 55)) << state;
  }
}

TEST(relay_popover, rows_from_the_frontends_relay_info_and_reconnect) {
  std::uint32_t state = 1;
  int reconnects = 0;
  app::relay_info_t info{"relay1.example", "TCP", "", "", "TLS1.3", "Resolving relays"};
  ui::relay_popover_t popover(texts,
                              {[&] { return state; }, [&] { return info; }, [&] { ++reconnects; }});
  auto rows = popover.rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].label, "Connecting");
  EXPECT_EQ(rows[1].value, QString("relay1.example"));
  EXPECT_EQ(rows[3].value, QString("No proxy"));
  EXPECT_EQ(rows[4].value, QString("tq.dlg.netinfo.no_proxy_auth"));
  EXPECT_EQ(popover.activity().text(), "Resolving relays");
  EXPECT_FALSE(popover.spinner().isHidden());
  EXPECT_EQ(popover.table().topLevelItemCount(), 6);

  // Connected: no spinner, no activity; the proxy as the frontend wrote it.
  state = 2;
  info.proxy = "proxy.lan:3128";
  popover.refresh(&info);
  EXPECT_TRUE(popover.spinner().isHidden());
  EXPECT_TRUE(popover.activity().text().isEmpty());
  EXPECT_EQ(popover.rows()[3].value, QString("proxy.lan:3128"));

  // Reconnect empties the values at once and keeps the header of the state.
  popover.reconnect_button().click();
  EXPECT_EQ(reconnects, 1);
  rows = popover.rows();
  EXPECT_EQ(rows[0].label, "Connected");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].value.has_value());

  state = 3;
  popover.refresh(&info);
  EXPECT_TRUE(popover.rows()[0].label.isEmpty());
}

}  // namespace
