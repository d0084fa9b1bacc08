// The comment and open-sessions dialogs through the session panel: the
// comment setting in a real user.conf, the frontend's requests through a
// fake that answers from another thread as the frontend's packet thread
// does, and the list's refresh moved by hand.

#include <gtest/gtest.h>

#include <QTest>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/dispatch/main_queue_executor.h"
#include "base/files/temp_dir_test_util.h"
#include "config/store/file_layer.h"
#include "ui/session/panel/session_panel.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

class fake_requests_t : public ui::i_session_requests_t {
 public:
  bool save_session_comment(std::uint64_t id, const base::string_t& text) override {
    note("comment " + std::to_string(id) + " " + text.c_str());
    return true;
  }
  void add_open_session_listener(app::i_open_session_listener_t* listener) override {
    std::lock_guard<std::mutex> guard(lock_);
    listener_ = listener;
  }
  void remove_open_session_listener(app::i_open_session_listener_t* listener) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (listener_ == listener) listener_ = nullptr;
  }
  bool request_open_sessions() override {
    note("list");
    return true;
  }
  bool close_open_session(std::uint64_t id) override {
    note("end " + std::to_string(id));
    return true;
  }
  // As the frontend's packet thread, under its listener lock.
  void answer(const std::vector<app::service_peer_record_t>& entries) {
    std::thread([&] {
      std::lock_guard<std::mutex> guard(lock_);
      if (listener_) listener_->on_sessions_received(result_t(), entries);
    }).join();
  }
  void closed() {
    std::thread([&] {
      std::lock_guard<std::mutex> guard(lock_);
      if (listener_) listener_->on_result_received(result_t());
    }).join();
  }
  bool listening() {
    std::lock_guard<std::mutex> guard(lock_);
    return listener_ != nullptr;
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  std::size_t count(const std::string& call) {
    std::size_t n = 0;
    for (const std::string& c : calls()) n += c == call ? 1 : 0;
    return n;
  }

 private:
  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(line);
  }
  std::mutex lock_;
  app::i_open_session_listener_t* listener_ = nullptr;
  std::vector<std::string> calls_;
};

class closing_listener_t : public app::panel_listener_t {
 public:
  void close(bool, bool) override { ++closes; }
  void password_entered(const base::string_t&, std::uint32_t) override {}
  void two_factor_code_entered(const base::string_t&) override {}
  void reconnect() override { ++reconnects; }
  base::string_t panel_title() override { return "Peer"; }
  void wake_on_lan() override {}
  void on_panel_event(std::int32_t) override {}
  void set_panel_flag(std::uint8_t) override {}
  void restart_acknowledged(bool) override {}
  void terminal_user_chosen(bool, const app::terminal_user_t&) override {}
  int closes = 0;
  int reconnects = 0;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class comment_sessions_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(user_conf()) << "tq.ui.comment_session=true\n";
    settings.add_layer(config::config_location_user,
                       std::make_unique<config::config_file_layer_t>(user_conf().c_str(), false));
    view.resize(640, 400);
    view.show();
    ui::panel_context_t context{&queue, &executor, &texts, nullptr, &settings, &requests};
    panel = std::make_unique<ui::session_panel_t>(context, &view);
    panel->attach(&listener);
  }
  std::string user_conf() const { return dir.path() + "/user.conf"; }
  ui::session_dialog_t& dialog() {
    ui::session_dialog_t* d = view.dialog().current();
    EXPECT_NE(d, nullptr);
    return *d;
  }

  platform::main_queue_t& queue = platform::main_queue();
  app::main_queue_loop_t executor{queue};
  ui::main_queue_pump_t pump{queue};
  ui::testing::table_texts_t texts{
      {{"tq.dlg.open_sessions.session_text", "Client %s%s, open for %s"}}};
  base::test::temp_dir_t dir;
  config::config_provider_t settings;
  fake_requests_t requests;
  closing_listener_t listener;
  ui::panel_view_t view{texts};
  std::unique_ptr<ui::session_panel_t> panel;
};

TEST_F(comment_sessions_test, a_comment_is_filed_only_with_text_and_its_box_writes_user_conf) {
  panel->set_session_id(42);
  panel->show_dialog(6, result_t::from_desk_rt_code(4));
  ASSERT_EQ(dialog().request().type, ui::dialog_comment);
  EXPECT_TRUE(dialog().comment_box()->isChecked());
  QTest::keyClicks(dialog().comment_edit(), "went well");
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  EXPECT_EQ(requests.calls(), std::vector<std::string>{"comment 42 went well"});
  EXPECT_EQ(listener.closes, 1);

  // Retry without a comment: nothing filed, the answer still given.
  panel->show_dialog(1, {});
  panel->show_dialog(6, result_t::from_desk_rt_code(4));
  QTest::mouseClick(dialog().left_button(), Qt::LeftButton);
  EXPECT_EQ(requests.calls().size(), 1u);
  EXPECT_EQ(listener.reconnects, 1);

  // Switched off in the dialog: written to user.conf, and the next end
  // asks for none.
  panel->show_dialog(1, {});
  panel->show_dialog(6, result_t::from_desk_rt_code(4));
  dialog().comment_box()->click();
  EXPECT_NE(file_text(user_conf()).find("tq.ui.comment_session=false"), std::string::npos)
      << file_text(user_conf());
  panel->show_dialog(1, {});
  panel->show_dialog(6, result_t::from_desk_rt_code(4));
  EXPECT_EQ(dialog().request().type, ui::dialog_status);
}

TEST_F(comment_sessions_test, open_sessions_refresh_keep_the_selection_and_end_one) {
  panel->show_dialog(6, result_t::from_tqnet_code(14));
  ASSERT_EQ(dialog().request().type, ui::dialog_open_sessions);
  ASSERT_TRUE(requests.listening());
  EXPECT_EQ(requests.count("list"), 1u);
  std::vector<app::service_peer_record_t> entries(2);
  entries[0].first = 501;
  entries[0].third = 7;
  entries[0].fifth = 3723000;
  entries[1].first = 502;
  entries[1].third = 8;
  entries[1].second_text = "Ann";
  entries[1].fifth = ~0ull;
  requests.answer(entries);
  QListWidget* list = dialog().sessions_list();
  ASSERT_TRUE(run_events_until([&] { return list->count() == 2; }));
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("Client 7, open for 01:02:03"));
  EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("Client 8 (Ann), open for ")));

  // KillSession with no row does nothing.
  QTest::mouseClick(dialog().first_left_button(), Qt::LeftButton);
  EXPECT_EQ(requests.count("end 501") + requests.count("end 502"), 0u);
  list->setCurrentRow(1);
  // The clock moves: a new list, the selection kept.
  view.dialog().refresh_open_sessions();
  EXPECT_EQ(requests.count("list"), 2u);
  requests.answer(entries);
  ASSERT_TRUE(run_events_until([&] { return list->count() == 2; }));
  EXPECT_EQ(list->currentRow(), 1);
  QTest::mouseClick(dialog().first_left_button(), Qt::LeftButton);
  EXPECT_EQ(requests.count("end 502"), 1u);
  // The dialog and its handler stay; the answer refreshes the list.
  EXPECT_EQ(listener.closes, 0);
  requests.closed();
  ASSERT_TRUE(run_events_until([&] { return requests.count("list") == 3; }));

  // Close answers the session, and the list is asked for no more.
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  EXPECT_EQ(listener.closes, 1);
  panel->show_dialog(1, {});
  EXPECT_FALSE(requests.listening());
  EXPECT_FALSE(view.dialog().open_sessions_listening());
  view.dialog().refresh_open_sessions();
  EXPECT_EQ(requests.count("list"), 3u);
}

}  // namespace
