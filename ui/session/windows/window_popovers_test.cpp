// The session window's popovers through its real toolbar: the relay
// button's colour and popover from the frontend's relay link, whose
// reconnect reaches a scripted service over a real IPC link, and the
// information popover of the status strip with its session time.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QToolButton>

#include "app/frontend/linked_frontend_test_util.h"
#include "base/dispatch/main_queue_executor.h"
#include "protocol/service/service_packets.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

class window_popovers_test : public app::test::linked_frontend_test_t {
 protected:
  void SetUp() override {
    linked_frontend_test_t::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        link_frontend(queue, [](app::test::service_end_t& end, app::ipc_endpoint_t& link) {
          end.record<app::service_packet_16_t>(link);
        }));
    window.set_session_toolbar(new ui::session_toolbar_t(texts, numbers, [] {
      return ui::toolbar_switches_t{true, true, true, true, true};
    }));
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t main_loop{queue};
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts{{{"tq.dlg.netinfo.connected_header", "Connected"}}};
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
};

TEST_F(window_popovers_test, the_relay_button_shows_the_link_and_reconnect_asks_the_service) {
  std::uint32_t state = 1;
  app::relay_info_t info{"relay-1", "TCP", "", "", "TLS", "Connecting"};
  window.set_relay_source(
      {[&] { return state; }, [&] { return info; }, [this] { frontend_->reconnect_relay(); }});
  QAction* button = window.session_toolbar()->defined_item("RelayConnectionState");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("relay_state").toUInt(), 1u);
  state = 2;
  window.toggle_relay_popover();
  ui::relay_popover_t* popover = window.relay_popover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(button->property("relay_state").toUInt(), 2u);
  EXPECT_EQ(popover->rows()[0].label, "Connected");
  EXPECT_EQ(popover->rows()[1].value, QString("relay-1"));
  popover->reconnect_button().click();
  ASSERT_TRUE(service_->end.wait_for(1));
  EXPECT_EQ(service_->end.at<app::service_packet_16_t>(0)->value, 0u);
  EXPECT_FALSE(popover->rows()[1].value.has_value());
  window.toggle_relay_popover();
  EXPECT_FALSE(popover->isVisible());
}

// A change of the link reaches the button and a shown popover without a
// click; a failed state is red and has no header.
TEST_F(window_popovers_test, a_relay_change_recolours_the_button_and_refills_a_shown_popover) {
  std::uint32_t state = 2;
  app::relay_info_t info{"relay-1", "TCP", "proxy:8080", "", "TLS", ""};
  window.set_relay_source({[&] { return state; }, [&] { return info; }, [] {}});
  QAction* button = window.session_toolbar()->defined_item("RelayConnectionState");
  ASSERT_NE(button, nullptr);
  window.toggle_relay_popover();
  ui::relay_popover_t* popover = window.relay_popover();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(popover->isVisible());
  state = 3;
  info.relay = "relay-2";
  window.relay_changed();
  EXPECT_EQ(button->property("relay_state").toUInt(), 3u);
  EXPECT_EQ(popover->rows()[0].label, QString());
  EXPECT_EQ(popover->rows()[1].value, QString("relay-2"));
  EXPECT_EQ(popover->rows()[3].value, QString("proxy:8080"));
  // Closed, the popover keeps its rows; the button still follows.
  window.toggle_relay_popover();
  state = 1;
  info.relay = "relay-3";
  window.relay_changed();
  EXPECT_EQ(button->property("relay_state").toUInt(), 1u);
  EXPECT_EQ(popover->rows()[1].value, QString("relay-2"));
}

TEST_F(window_popovers_test, the_connection_button_toggles_the_information_popover) {
  window.session_toolbar()->status_cell().connection_button().click();
  ui::info_popover_t* popover = window.info_popover();
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(popover->model().rows().front().value, QString("-"));  // no session: no peer
  window.toggle_info_popover();
  EXPECT_FALSE(popover->isVisible());
}

}  // namespace
