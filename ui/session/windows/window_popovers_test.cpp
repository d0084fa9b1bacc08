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
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/window_walk_test_util.h"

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
  ui::testing::table_texts_t texts{{{"tq.dlg.netinfo.connected_header", "Connected"},
                                    {"tq.status.tooltip.cipher", "Encrypted: %s, %s"}}};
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

// The popover names the session's cipher and the peer's fingerprint as the
// service reported them, or says that they are not known; it opens large
// enough for its rows' values.
TEST_F(window_popovers_test, the_information_popover_names_the_cipher_and_shows_its_values_whole) {
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  controller.identity_.client_id = 123456789;
  controller.identity_.alias = "a peer with a long name at a machine far away";
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  ASSERT_TRUE(window.set_controller(claim, &controller));
  window.resize(800, 600);
  window.show();
  const std::uint8_t fingerprint[] = {0x3f, 0x9a, 0x01, 0xc4};
  const struct {
    const char* cipher;
    base::auto_blob_t identity;
    QString row;
  } cases[] = {
      {"ECDHE-RSA-AES256-GCM-SHA384 TLSv1.2 Kx=ECDH Au=RSA Enc=AESGCM(256) Mac=AEAD",
       base::auto_blob_t(fingerprint, sizeof fingerprint),
       "Encrypted: ECDHE-RSA-AES256-GCM-SHA384 TLSv1.2 Kx=ECDH Au=RSA Enc=AESGCM(256) "
       "Mac=AEAD, 3f9a01c4"},
      {"", base::auto_blob_t(), "Encrypted: n/a, n/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher);
    controller.peer_.peer_text = c.cipher;
    controller.peer_.peer_picture = c.identity;
    window.session_toolbar()->status_cell().connection_button().click();
    ui::info_popover_t* popover = window.info_popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(ui::testing::run_events_until([&] { return popover->isVisible(); }));
    EXPECT_EQ(popover->model().rows()[5].label, c.row);
    EXPECT_GE(popover->width(), 540);
    ui::testing::expect_window_walk(*popover, "information popover");
    window.toggle_info_popover();
  }
}

}  // namespace
