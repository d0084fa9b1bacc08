// The support-queue windows over the frontend's model, whose commands a
// script answers as the service would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "supportqueue/queue_test_util.h"
#include "ui/accept/queue/accept_support_window.h"
#include "ui/accept/queue/create_sheet.h"
#include "ui/accept/queue/request_sheet.h"
#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_ui_hook.h"
#include "ui/accept/queue/support_queue_window.h"
#include "ui/accept/queue/wait_view.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

using reply_t = app::session_queue_reply_packet_t;
using update_t = app::session_queue_update_packet_t;

constexpr std::uint64_t now = 1'700'000'000'000;

app::session_request_t record(const char* id, std::int32_t status = 0) {
  app::session_request_t r;
  r.requestId = id;
  r.status = status;
  return r;
}

class support_queue_ui_test : public ::testing::Test {
 protected:
  support_queue_ui_test() : model(host) {
    model.attach_sender([this](const app::session_queue_packet_t& packet) {
      sent.push_back(packet);
      return true;
    });
    env.model = &model;
    env.texts = &texts;
    env.now_ms = [] { return now; };
  }
  // The service's answer to the last command, as its link delivers it.
  void answer(std::uint32_t kind, std::uint32_t result,
              const app::session_request_t& request = {}) {
    ASSERT_FALSE(sent.empty());
    reply_t reply(kind, sent.back().sequence);
    reply.result = result;
    reply.request = request;
    model.handle_reply(reply);
  }
  void known(std::vector<app::session_request_t> records) {
    update_t packet(update_t::requests_changed);
    packet.requests = std::move(records);
    model.handle_update(packet);
  }
  // Runs the posted callbacks.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  app::session_queue_test_host_t host;
  app::session_queue_frontend_t model;
  testing::table_texts_t texts;
  sq_env_t env;
  std::vector<app::session_queue_packet_t> sent;
};

TEST_F(support_queue_ui_test, request_sheet_sends_nothing_without_an_email) {
  request_sheet_t sheet(env, nullptr);
  sheet.comment_field()->setPlainText("my screen is black");
  sheet.request_support();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(sheet.email_error()->text().isEmpty());
  EXPECT_TRUE(host.messages.empty());
  sheet.email_field()->setText("not an address");
  sheet.request_support();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(sheet.email_error()->text(), "tq.dlg.session_queue.create_request.invalid_email_field");
}

// "--session-queue request-support <text> <e-mail>": once the queue is up
// the windows' hook opens the sheet on its own thread with the command's
// e-mail and text, which a request then carries; a given e-mail wins over
// the account's, an empty one leaves the account's in place.
TEST_F(support_queue_ui_test, the_request_command_opens_the_sheet_with_its_text_and_email) {
  host.signed_in = true;
  host.account.account_name = "owner@example.org";
  std::vector<std::unique_ptr<request_sheet_t>> opened;
  sq_ui_hook_t hook(nullptr, [&](const QString& email, const QString& text) {
    opened.push_back(std::make_unique<request_sheet_t>(env, nullptr));
    opened.back()->prefill(email, text);
  });
  ASSERT_TRUE(model.offer_ui_hook(&hook));
  sq_reply_bridge_t target(&hook, [](const reply_t&) {});
  model.set_command_reply_target(&target);
  app::session_queue_cmd_t command;
  command.type = app::session_queue_cmd_t::request_support;
  command.text = "the printer is stuck";
  command.email = "ann@example.org";
  model.set_command(command);
  std::thread link([&] { model.handle_update(update_t(update_t::ready)); });
  link.join();
  EXPECT_TRUE(opened.empty());  // posted to this thread
  ASSERT_TRUE(testing::run_events_until([&] { return !opened.empty(); }));
  request_sheet_t& sheet = *opened[0];
  EXPECT_EQ(sheet.email_field()->text(), "ann@example.org");
  EXPECT_EQ(sheet.comment_field()->toPlainText(), "the printer is stuck");
  // The command ran once: a later ready opens nothing more.
  model.handle_update(update_t(update_t::ready));
  settle();
  EXPECT_EQ(opened.size(), 1u);
  const std::size_t before = sent.size();
  sheet.request_support();
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_EQ(sent.back().command, 5);
  EXPECT_EQ(std::string(sent.back().request.text.c_str()), "the printer is stuck");
  EXPECT_EQ(std::string(sent.back().request.userEmail.c_str()), "ann@example.org");

  request_sheet_t account_only(env, nullptr);
  account_only.prefill(QString(), QString());
  EXPECT_EQ(account_only.email_field()->text(), "owner@example.org");
  model.set_command_reply_target(nullptr);
  model.withdraw_ui_hook(&hook);
}

TEST_F(support_queue_ui_test, request_sheet_starts_the_accept_process_only_for_a_good_id) {
  struct row_t {
    const char* id;
    bool started;
  };
  const row_t rows[] = {{"bcd12", false},   {"bcdf1g9", true},    {"bcaf1g9", false},
                        {"BCDFGHJK", true}, {"bcdfghjkl", false}, {"bcd-fg", false},
                        {"bcd fgh", false}};
  for (const row_t& row : rows) {
    std::vector<QStringList> started;
    request_sheet_t sheet(env, [&](const QStringList& arguments) { started.push_back(arguments); });
    sheet.show();
    sheet.email_field()->setText("ann@example.org");
    sheet.request_support();
    ASSERT_EQ(sent.back().command, 5);
    EXPECT_FALSE(sheet.request_button()->isEnabled());
    answer(5, app::sq_success, record(row.id));
    settle();
    if (row.started) {
      ASSERT_EQ(started.size(), 1u) << row.id;
      EXPECT_EQ(started[0], (QStringList{"--session-queue", "accept", row.id}));
      EXPECT_FALSE(sheet.isVisible());
    } else {
      EXPECT_TRUE(started.empty()) << row.id;
      EXPECT_TRUE(sheet.isVisible()) << row.id;
    }
  }
}

// The model answers on its link's thread; the sheet acts on its own.
TEST_F(support_queue_ui_test, an_answer_from_the_links_thread_reaches_the_sheet_on_its_thread) {
  std::vector<QStringList> started;
  std::thread::id ran_on;
  request_sheet_t sheet(env, [&](const QStringList& arguments) {
    ran_on = std::this_thread::get_id();
    started.push_back(arguments);
  });
  sheet.email_field()->setText("ann@example.org");
  sheet.request_support();
  std::thread link([&] { answer(5, app::sq_success, record("bcdfgh")); });
  link.join();
  EXPECT_TRUE(started.empty());  // posted, not run on the link's thread
  ASSERT_TRUE(testing::run_events_until([&] { return !started.empty(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(support_queue_ui_test, request_sheet_failure_shows_the_error_box_and_keeps_the_sheet) {
  request_sheet_t sheet(env, nullptr);
  sheet.show();
  sheet.email_field()->setText("ann@example.org");
  sheet.request_support();
  answer(5, app::sq_busy);
  settle();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("create_failed"), std::string::npos);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(sheet.progress()->isVisible());
}

TEST_F(support_queue_ui_test, an_answer_after_the_sheet_went_is_dropped) {
  {
    request_sheet_t sheet(env, [](const QStringList&) { ADD_FAILURE(); });
    sheet.email_field()->setText("ann@example.org");
    sheet.request_support();
  }
  answer(5, app::sq_success, record("bcdfgh"));
  settle();
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(support_queue_ui_test, create_sheet_shows_both_error_lines_then_the_link) {
  create_sheet_t sheet(env);
  sheet.email_field()->setText("nope");
  sheet.create_request();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(sheet.name_error()->text(),
            "tq.dlg.session_queue.create_request.invalid_name_recipient_field");
  EXPECT_EQ(sheet.email_error()->text(), "tq.dlg.session_queue.create_request.invalid_email_field");

  sheet.name_field()->setText("Ann");
  sheet.email_field()->clear();
  sheet.send_link()->setChecked(true);
  sheet.create_request();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 6);
  EXPECT_EQ(std::string(sent[0].request.username.c_str()), "Ann");
  EXPECT_EQ(sent[0].value32, 1000u);
  EXPECT_FALSE(sheet.name_field()->isEnabled());
  app::session_request_t made = record("bcdfgh");
  made.acceptLink = "korvane-assist://sq-accept/bcdfgh";
  answer(6, app::sq_success, made);
  settle();
  EXPECT_FALSE(sheet.result_view()->isHidden());
  EXPECT_EQ(sheet.link_field()->text(), "korvane-assist://sq-accept/bcdfgh");
  EXPECT_EQ(sheet.status_label()->text(), "tq.dlg.session_queue.create_request.created_link");
  EXPECT_EQ(sheet.request_button()->text(), "tq.dlg.session_queue.create_request.create_another");
  EXPECT_TRUE(sheet.name_field()->isEnabled());
  sheet.copy_link();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "korvane-assist://sq-accept/bcdfgh");

  sheet.email_field()->setText("ann@example.org");
  sheet.create_request();
  answer(6, app::sq_invalid_email, made);
  settle();
  EXPECT_EQ(sheet.status_label()->text(), "tq.dlg.session_queue.create_request.error_request");
  EXPECT_TRUE(sheet.link_field()->text().isEmpty());
  EXPECT_EQ(sheet.email_error()->text(), "tq.dlg.session_queue.create_request.invalid_email_field");
}

TEST_F(support_queue_ui_test, wait_view_offers_connect_once_ready) {
  app::session_request_t past = record("bcdfgh");
  past.startDate = now - 1000;
  known({past});
  wait_view_t view(env, "bcdfgh");
  EXPECT_TRUE(view.scheduled_label()->isHidden());
  EXPECT_EQ(view.title_label()->text(), "tq.dlg.session_queue.wait_dialog.waiting.title");
  EXPECT_TRUE(view.connect_button()->isHidden());

  app::session_request_t ahead = past;
  ahead.startDate = now + 3'600'000;
  known({ahead});
  settle();
  EXPECT_FALSE(view.scheduled_label()->isHidden());

  app::session_request_t ready = record("bcdfgh", 4);
  known({ready});
  settle();
  EXPECT_EQ(view.message_label()->text(), "tq.dlg.session_queue.wait_dialog.ready.message");
  EXPECT_FALSE(view.connect_button()->isHidden());
  view.connect_to_request();  // no destination: nothing
  EXPECT_TRUE(host.sessions.empty());
  ready.destinationCid = 777;
  known({ready});
  view.connect_to_request();
  EXPECT_EQ(host.sessions, (std::vector<std::string>{"777 bcdfgh"}));
}

// A connect whose requester has not agreed yet is answered "not ready":
// the windows' hook opens that request's wait view on its own thread; a
// malformed id in the answer opens nothing, and a hook already in (the
// console's) keeps its place.
TEST_F(support_queue_ui_test, a_connect_not_ready_yet_opens_the_wait_view_of_its_request) {
  std::vector<std::unique_ptr<wait_view_t>> opened;
  sq_ui_hook_t hook(
      [&](const std::string& id) {
        opened.push_back(std::make_unique<wait_view_t>(env, QString::fromStdString(id)));
        opened.back()->show();
      },
      nullptr);
  ASSERT_TRUE(model.offer_ui_hook(&hook));
  sq_ui_hook_t other(nullptr, nullptr);
  EXPECT_FALSE(model.offer_ui_hook(&other));
  known({record("bcdfgh")});

  const auto connect_answered = [&](const char* id, std::uint32_t result) {
    model.connect_request(id, &model);
    ASSERT_EQ(sent.back().command, 3);
    reply_t reply(3, sent.back().sequence);
    reply.result = result;
    reply.text = id;
    std::thread link([&] { model.handle_reply(reply); });
    link.join();
  };
  connect_answered("bcdfgh", app::sq_not_ready);
  EXPECT_TRUE(opened.empty());  // posted to this thread
  ASSERT_TRUE(testing::run_events_until([&] { return !opened.empty(); }));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0]->isVisible());
  EXPECT_EQ(opened[0]->title_label()->text(), "tq.dlg.session_queue.wait_dialog.waiting.title");
  EXPECT_TRUE(opened[0]->connect_button()->isHidden());
  // The requester agrees: the open view offers the connection.
  known({record("bcdfgh", 4)});
  settle();
  EXPECT_FALSE(opened[0]->connect_button()->isHidden());

  connect_answered("bcd-fg", app::sq_not_ready);
  connect_answered("bcdfgh", app::sq_busy);
  settle();
  EXPECT_EQ(opened.size(), 1u);

  model.withdraw_ui_hook(&other);  // not the one in: stays
  connect_answered("bcdfgh", app::sq_not_ready);
  ASSERT_TRUE(testing::run_events_until([&] { return opened.size() == 2; }));
  model.withdraw_ui_hook(&hook);
  EXPECT_TRUE(model.offer_ui_hook(&other));
  model.withdraw_ui_hook(&other);
}

TEST_F(support_queue_ui_test, queue_view_searches_sorts_and_shows_its_placeholder) {
  host.set(config::config_location_user, "tq.session_queue.view.settings", "oces");
  support_queue_window_t window(env);
  queue_view_t& view = *window.view();
  EXPECT_FALSE(view.placeholder()->isHidden());
  EXPECT_TRUE(view.table()->isHidden());
  EXPECT_EQ(view.placeholder()->text(),
            "tq.session_queue.queue_view.empty_queue_view.create_request_title");

  app::session_request_t a = record("bbbbbb", 4);
  a.username = "zoe";
  a.text = "printer";
  app::session_request_t b = record("cccccc", 1);
  b.username = "adam Smith";
  b.text = "mail";
  b.destinationCid = 123456789;
  // Sent for the window's start and the ready report.
  update_t ready(update_t::ready);
  model.handle_update(ready);
  ASSERT_EQ(sent.back().command, 15);
  reply_t reply(15, sent.back().sequence);
  reply.result = app::sq_success;
  reply.requests = {a, b};
  model.handle_reply(reply);
  ASSERT_TRUE(testing::run_events_until([&] { return view.table()->rowCount() == 2; }));
  EXPECT_TRUE(view.placeholder()->isHidden());
  EXPECT_EQ(view.table()->item(0, queue_view_t::column_state)->data(queue_view_t::image_role),
            "sq_state_ready");
  EXPECT_EQ(view.table()->item(1, queue_view_t::column_device)->text(), "123456789");

  view.search_field()->setText("SMITH");
  ASSERT_EQ(view.table()->rowCount(), 1);
  EXPECT_EQ(view.table()->item(0, queue_view_t::column_name)->text(), "adam Smith");
  view.search_field()->setText("nobody");
  EXPECT_EQ(view.placeholder()->text(), "tq.session_queue.queue_view.no_requests");
  EXPECT_FALSE(view.placeholder()->isHidden());
  view.search_field()->clear();

  view.table()->sortByColumn(queue_view_t::column_name, Qt::AscendingOrder);
  EXPECT_EQ(view.table()->item(0, queue_view_t::column_name)->text(), "adam Smith");
  view.table()->sortByColumn(queue_view_t::column_name, Qt::DescendingOrder);
  EXPECT_EQ(view.table()->item(0, queue_view_t::column_name)->text(), "zoe");

  // A toggle asks afresh, keeps what the answer holds, and is saved.
  view.status_box(app::session_queue_filter_t::closed)->setChecked(false);
  ASSERT_EQ(sent.back().command, 15);
  EXPECT_EQ(sent.back().third_value & app::session_queue_filter_t::closed, 0u);
  reply_t narrowed(15, sent.back().sequence);
  narrowed.result = app::sq_success;
  narrowed.requests = {a};
  model.handle_reply(narrowed);
  ASSERT_TRUE(testing::run_events_until([&] { return view.table()->rowCount() == 1; }));
  base::string_t saved;
  host.provider()->get_at(config::config_location_user, "tq.session_queue.view.settings", saved);
  EXPECT_EQ(std::string(saved.c_str()), "oesA");

  // The row menu acts on its request.
  const std::unique_ptr<QMenu> menu = window.request_menu("bbbbbb");
  ASSERT_EQ(menu->actions().size(), 7);
}

class accept_support_test : public support_queue_ui_test {
 protected:
  accept_support_test() {
    app::session_queue_cmd_t command;
    command.type = app::session_queue_cmd_t::accept_request;
    command.request_id = "bcdfgh";
    model.set_command(command);
    hooks.permissions_granted = [this] { return granted; };
    hooks.show_permissions = [this] { ++permission_windows; };
    hooks.open_url = [this](const QUrl& url) { opened.push_back(url); };
    hooks.quit = [this](int status) { quit.push_back(status); };
  }
  // The service starts the queue and answers the accept with the record.
  void start_and_accept(accept_support_window_t& window, app::session_request_t request) {
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().command, 0);  // the init
    EXPECT_TRUE(window.view().loading);
    model.handle_update(update_t(update_t::ready));
    ASSERT_EQ(sent.back().command, 1);
    EXPECT_EQ(std::string(sent.back().request_text.c_str()), "bcdfgh");
    known({request});
    answer(1, app::sq_success, request);
    settle();
  }

  accept_support_hooks_t hooks;
  bool granted = true;
  int permission_windows = 0;
  std::vector<QUrl> opened;
  std::vector<int> quit;
};

TEST_F(accept_support_test, agree_is_gated_on_the_permissions_and_lets_the_supporter_in) {
  accept_support_window_t window(env, hooks);
  app::session_request_t request = record("bcdfgh");
  request.issuer = "Example Help Desk";
  granted = false;
  start_and_accept(window, request);
  EXPECT_FALSE(window.view().loading);
  EXPECT_EQ(window.title_label()->text(), "Example Help Desk");
  EXPECT_FALSE(window.accept_button()->isHidden());
  EXPECT_TRUE(window.accept_button()->text().startsWith(QString::fromUtf8("\u26a0")));
  window.agree();
  EXPECT_EQ(permission_windows, 1);
  EXPECT_NE(sent.back().command, 2);

  granted = true;
  window.on_update();
  EXPECT_EQ(window.accept_button()->text(), "tq.session_queue.accept_request_dlg.agree");
  window.agree();
  EXPECT_EQ(sent.back().command, 2);
  answer(2, app::sq_success);
  // The service reports the request accepted: only its state shows.
  known({record("bcdfgh", 4)});
  settle();
  EXPECT_EQ(window.status_label()->text(), "tq.session_queue.accept_request_dlg.waiting_for");
  EXPECT_TRUE(window.accept_button()->isHidden());
  EXPECT_TRUE(quit.empty());
}

TEST_F(accept_support_test, cancel_rejects_and_the_process_ends_with_the_answer) {
  accept_support_window_t window(env, hooks);
  window.show();
  start_and_accept(window, record("bcdfgh"));
  window.close();
  ASSERT_EQ(sent.back().command, 4);
  EXPECT_EQ(sent.back().reason, 2);
  EXPECT_TRUE(quit.empty());
  answer(4, app::sq_success);
  settle();
  EXPECT_EQ(quit, (std::vector<int>{0}));
}

TEST_F(accept_support_test, an_abuse_report_rejects_without_ending_the_process) {
  accept_support_window_t window(env, hooks);
  start_and_accept(window, record("bcdfgh"));
  window.report_abuse();
  ASSERT_EQ(sent.back().command, 11);
  answer(11, app::sq_success);
  settle();
  ASSERT_EQ(sent.back().command, 4);
  EXPECT_EQ(window.subtitle_label()->text(), "tq.session_queue.accept_request_panel.reported_text");
  EXPECT_TRUE(window.accept_button()->isHidden());
  answer(4, app::sq_success);
  settle();
  EXPECT_TRUE(quit.empty());
}

TEST_F(accept_support_test, a_failed_accept_shows_the_no_requests_state) {
  accept_support_window_t window(env, hooks);
  model.handle_update(update_t(update_t::ready));
  answer(1, app::sq_not_authorized);
  settle();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("accept_failed"), std::string::npos);
  EXPECT_EQ(window.subtitle_label()->text(),
            "tq.session_queue.accept_request_panel.no_requests_text");
  EXPECT_TRUE(window.accept_button()->isHidden());
}

TEST_F(accept_support_test, a_malformed_id_from_the_command_line_never_reaches_the_service) {
  app::session_queue_cmd_t command;
  command.type = app::session_queue_cmd_t::accept_request;
  command.request_id = "../../x";
  model.set_command(command);
  accept_support_window_t window(env, hooks);
  model.handle_update(update_t(update_t::ready));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(window.subtitle_label()->text(),
            "tq.session_queue.accept_request_panel.no_requests_text");
}

// The terms link is a web page; the privacy link of this table is not.
class link_texts_t : public testing::table_texts_t {
 public:
  base::url_t link(const char* name) override {
    if (std::string(name) == "tq.assist.terms.href")
      return base::url_t("https://example.org/terms");
    if (std::string(name) == "tq.assist.privacy.href") return base::url_t("file:///etc/passwd");
    return {};
  }
};

TEST_F(accept_support_test, links_open_only_as_https) {
  link_texts_t links;
  env.texts = &links;
  accept_support_window_t window(env, hooks);
  window.show_terms();
  window.show_privacy();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/terms"));
}

// The window's own menu bar: the product's application menu and Help,
// whose permissions item is always offered; Quit closes the window, which
// rejects the request before the process ends.
TEST_F(accept_support_test, its_menu_bar_offers_help_permissions_and_quits_by_rejecting) {
  int abouts = 0, help_pages = 0;
  hooks.about = [&] { ++abouts; };
  hooks.help_page = [&] { ++help_pages; };
  accept_support_window_t window(env, hooks);
  window.show();
  start_and_accept(window, record("bcdfgh"));
  QMenuBar* bar = window.menu_bar();
  ASSERT_NE(bar, nullptr);
  const QList<QAction*> menus = bar->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "Korvane");
  EXPECT_EQ(menus[1]->text(), "tq.menu.help");
  const auto item = [&](int menu, const char* key) -> QAction* {
    for (QAction* action : menus[menu]->menu()->actions())
      if (action->objectName() == QLatin1String(key)) return action;
    return nullptr;
  };
  struct row_t {
    int menu;
    const char* key;
    const char* keys;
  };
  for (const row_t& row : {row_t{0, "tq.menu.about", ""}, row_t{0, "tq.menu.minimize", "Ctrl+M"},
                           row_t{0, "tq.menu.osx_quit", "Ctrl+Q"}, row_t{1, "tq.menu.help", ""},
                           row_t{1, "tq.menu.osx.system_permissions_status", ""}}) {
    QAction* action = item(row.menu, row.key);
    ASSERT_NE(action, nullptr) << row.key;
    EXPECT_TRUE(action->isEnabled()) << row.key;
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.keys))) << row.key;
  }
  item(0, "tq.menu.about")->trigger();
  item(1, "tq.menu.help")->trigger();
  item(1, "tq.menu.osx.system_permissions_status")->trigger();
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(help_pages, 1);
  EXPECT_EQ(permission_windows, 1);

  item(0, "tq.menu.osx_quit")->trigger();
  ASSERT_EQ(sent.back().command, 4);
  EXPECT_FALSE(window.isVisible());
  answer(4, app::sq_success);
  settle();
  EXPECT_EQ(quit, (std::vector<int>{0}));
}

// The disconnected mark shows while the relay link is not up; once the
// link is up again, the link's popover closes.
TEST_F(accept_support_test, the_disconnected_mark_follows_the_relay_link) {
  std::uint32_t state = 2;
  int closes = 0;
  hooks.relay_state = [&] { return state; };
  hooks.close_relay_status = [&] { ++closes; };
  accept_support_window_t window(env, hooks);
  window.show();
  EXPECT_TRUE(window.disconnected_button()->isHidden());
  EXPECT_TRUE(window.disconnected_label()->isHidden());
  for (const std::uint32_t down : {0u, 1u, 3u}) {
    state = down;
    const int closed_before = closes;
    window.refresh_connection();
    EXPECT_FALSE(window.disconnected_button()->isHidden()) << down;
    EXPECT_EQ(window.disconnected_label()->text(), "tq.status.app.disconnected");
    EXPECT_EQ(window.disconnected_button()->toolTip(), "tq.status.app.disconnected");
    EXPECT_EQ(closes, closed_before) << down;
  }
  state = 2;
  const int closed_before = closes;
  window.refresh_connection();
  EXPECT_TRUE(window.disconnected_button()->isHidden());
  EXPECT_EQ(closes, closed_before + 1);

  // The window asks by itself while it shows.
  state = 0;
  EXPECT_TRUE(testing::run_events_until([&] { return window.disconnected_button()->isVisible(); }));
}

TEST_F(accept_support_test, the_disconnected_mark_opens_the_relay_popover_under_itself) {
  std::vector<QWidget*> anchors;
  hooks.relay_state = [] { return 0u; };
  hooks.toggle_relay_status = [&](QWidget* anchor) { anchors.push_back(anchor); };
  accept_support_window_t window(env, hooks);
  window.show();
  ASSERT_TRUE(window.disconnected_button()->isVisible());
  window.disconnected_button()->click();
  EXPECT_EQ(anchors, (std::vector<QWidget*>{window.disconnected_button()}));
}

// A request the service does not know sends the program back to its normal
// start where the installation allows it, else shows the error box; the
// window itself does not change.
TEST_F(accept_support_test, an_unknown_request_leaves_the_support_mode_where_allowed) {
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    host.messages.clear();
    app::session_queue_cmd_t command;
    command.type = app::session_queue_cmd_t::accept_request;
    command.request_id = "bcdfgh";
    model.set_command(command);
    int leaves = 0;
    hooks.leave_support_mode = [&] {
      ++leaves;
      return allowed;
    };
    accept_support_window_t window(env, hooks);
    model.handle_update(update_t(update_t::ready));
    ASSERT_EQ(sent.back().command, 1);
    const app::accept_view_t before = window.view();
    answer(1, app::sq_not_found);
    settle();
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(host.messages.size(), allowed ? 0u : 1u);
    EXPECT_EQ(window.view().subtitle, before.subtitle);
    EXPECT_TRUE(quit.empty());
  }
}

}  // namespace
}  // namespace ui
