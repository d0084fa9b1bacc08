// Pictures of the support-queue windows in known states
// (scripts/ui_snapshots.sh).
#include <gtest/gtest.h>

#include <QApplication>

#include "supportqueue/queue_test_util.h"
#include "ui/accept/queue/accept_support_window.h"
#include "ui/accept/queue/create_sheet.h"
#include "ui/accept/queue/request_sheet.h"
#include "ui/accept/queue/support_queue_window.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

using update_t = app::session_queue_update_packet_t;

constexpr std::uint64_t now = 1'767'100'000'000;
constexpr std::uint64_t hour = 3'600'000;

class support_queue_snapshot : public ::testing::Test {
 protected:
  support_queue_snapshot() : model(host) {
    model.attach_sender([this](const app::session_queue_packet_t& packet) {
      last = packet;
      return true;
    });
    env.model = &model;
    env.texts = &texts;
    env.now_ms = [] { return now; };
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  app::session_request_t record(const char* id, std::int32_t status, const char* name,
                                const char* text) {
    app::session_request_t r;
    r.requestId = id;
    r.status = status;
    r.username = name;
    r.text = text;
    r.createDate = now - 5 * hour;
    return r;
  }

  app::session_queue_test_host_t host;
  app::session_queue_frontend_t model;
  testing::table_texts_t texts{testing::english_table()};
  sq_env_t env;
  app::session_queue_packet_t last{0};
};

TEST_F(support_queue_snapshot, request_sheet) {
  request_sheet_t sheet(env, nullptr);
  sheet.email_field()->setText("ann@example.org");
  sheet.comment_field()->setPlainText("The printer on the second floor does not print.");
  sheet.resize(440, 300);
  sheet.show();
  settle();
  testing::keep_snapshot(sheet, "support_request_sheet");
}

TEST_F(support_queue_snapshot, create_sheet_with_link) {
  create_sheet_t sheet(env);
  sheet.name_field()->setText("Ann Example");
  sheet.email_field()->setText("ann@example.org");
  sheet.send_link()->setChecked(true);
  sheet.on_response(true, "korvane-assist://sq-accept/K7M2QX9", false);
  sheet.resize(460, 380);
  sheet.show();
  settle();
  testing::keep_snapshot(sheet, "support_create_sheet_link");
}

TEST_F(support_queue_snapshot, queue_view_with_several_states) {
  support_queue_window_t window(env);
  std::vector<app::session_request_t> rows = {
      record("BCDFG1", 0, "Ann Example", "Printer does not print"),
      record("BCDFG2", 3, "Bob Sample", "VPN drops every hour"),
      record("BCDFG3", 4, "Carol Test", "New laptop set-up"),
      record("BCDFG4", 5, "Dan Demo", "E-mail client crashes"),
      record("BCDFG5", 1, "Eve Case", "Password reset"),
      record("BCDFG6", 0, "Fred Plan", "Monthly check"),
  };
  rows[0].expireDate = now + 20 * hour;
  rows[2].acceptDate = now - hour / 4;
  rows[2].destinationCid = 123456789;
  rows[3].destinationCid = 987654321;
  rows[4].closeDate = now - 26 * hour;
  rows[5].startDate = now + 30 * hour;
  update_t known(update_t::requests_changed);
  known.requests = rows;
  model.handle_update(known);
  model.handle_update(update_t(update_t::ready));
  app::session_queue_reply_packet_t reply(15, last.sequence);
  reply.result = app::sq_success;
  reply.requests = rows;
  model.handle_reply(reply);
  ASSERT_TRUE(testing::run_events_until([&] { return window.view()->table()->rowCount() == 6; }));
  window.resize(760, 320);
  window.show();
  settle();
  testing::keep_snapshot(window, "support_queue_view");
}

TEST_F(support_queue_snapshot, accept_support_window) {
  app::session_queue_cmd_t command;
  command.type = app::session_queue_cmd_t::accept_request;
  command.request_id = "K7M2QX9";
  model.set_command(command);
  host.set(config::config_location_user, "tq.session_queue.show_tos", "1");
  host.set(config::config_location_user, "tq.session_queue.show_privacy", "1");
  host.set(config::config_location_user, "tq.session_queue.show_report", "1");
  accept_support_hooks_t hooks;
  hooks.permissions_granted = [] { return true; };
  accept_support_window_t window(env, hooks);
  app::session_request_t request = record("K7M2QX9", 0, "Ann Example", "Printer");
  request.issuer = "Example IT Help Desk";
  update_t known(update_t::requests_changed);
  known.requests = {request};
  model.handle_update(known);
  model.handle_update(update_t(update_t::ready));
  app::session_queue_reply_packet_t reply(1, last.sequence);
  reply.result = app::sq_success;
  reply.request = request;
  model.handle_reply(reply);
  settle();
  window.show();
  settle();
  EXPECT_TRUE(window.view().buttons_shown);
  testing::keep_snapshot(window, "support_accept_window");
}

}  // namespace
}  // namespace ui
