// Connecting from the address book of the real frontend, with two real
// services and the test relay, on an X server of the test's own: an entry
// for the peer is stored first (through the window over a frontend in the
// test's process), then the real frontend's connection panel button opens
// the address book, a click on the entry shows it in the details, and
// their connect button opens a session window to the peer, which asks for
// its password.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/frontend/linked_frontend_test_util.h"
#include "app/startup/startup_test_util.h"
#include "config/store/text_layer.h"
#include "platform/xvfb_test_util.h"
#include "service/host/relay_pair_test_util.h"
#include "ui/main/addressbook/address_book_window.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

// Xlib's macros last: Qt's headers use their names.
#include "session/outgoing/frontend/xtest_typist_test_util.h"

namespace app::test {
namespace {

class address_book_session_relay_test : public relay_pair_test_t {
 protected:
  // A book "Work" with the entry "Desk" for the peer, made in the window
  // over a frontend of the test's process, stored by the calling service
  // at the relay's roster server.
  void store_entry_for_peer() {
    platform::main_queue_t queue;
    ui::main_queue_pump_t pump{queue};
    ui::testing::table_texts_t texts{ui::testing::english_table()};
    auto frontend = std::make_unique<test_frontend_t>(queue);
    frontend->provider()->add_layer(config::config_location_user,
                                    std::make_unique<config::config_text_layer_t>("", 0));
    ASSERT_TRUE(link_to_running_service(*frontend, prefix_)) << caller_->log();

    ui::address_book_context_t context;
    context.frontend = frontend.get();
    context.queue = &queue;
    context.texts = &texts;
    context.settings = frontend->provider();
    context.recordings_folder = QString::fromStdString((root_ / "recordings").string());
    auto window = std::make_unique<ui::address_book_window_t>(std::move(context));
    window->show();
    window->books().create_new_book();
    ASSERT_NE(window->books().sheet(), nullptr);
    window->books().sheet()->completion(QStringLiteral("Work"));
    ui::books_tags_list_t& list = window->books();
    ASSERT_TRUE(ui::testing::run_events_until(
        [&] {
          for (const ui::roster_book_t& book : list.rosters())
            if (book.roster_name() == QStringLiteral("Work")) return true;
          return false;
        },
        20000))
        << caller_->log();
    for (std::size_t i = 0; i < list.rosters().size(); ++i) {
      if (list.rosters()[i].roster_name() != QStringLiteral("Work")) continue;
      list.outline()->selectionModel()->select(
          list.model().index(static_cast<int>(i), 0, list.model().books_group()),
          QItemSelectionModel::ClearAndSelect);
    }
    ASSERT_TRUE(ui::testing::run_events_until([&] {
      const std::optional<ui::roster_book_t>& shown = window->contacts().displaying_roster();
      return shown && shown->roster_name() == QStringLiteral("Work");
    }));
    window->contacts().add_new_contact();
    ui::contact_details_t& details = window->details();
    ASSERT_TRUE(details.item() && details.edit_mode());
    details.name_field()->setText(QStringLiteral("Desk"));
    details.property_row(0)->value()->setText(QString::number(peer_id_));
    details.edit_button()->click();
    ASSERT_TRUE(ui::testing::run_events_until(
        [&] { return window->contacts().all_items().size() == 1 && !window->edit_lock(); }, 20000))
        << caller_->log();
    EXPECT_EQ(window->contacts().all_items().front().client_id(), peer_id_);
    window.reset();
    frontend->shut_down();
    frontend->ipc_namespace()->unregister_self();
  }

  // The place `mark` (a line's start, then "x,y") was last logged at.
  bool logged_place(const std::string& mark, int& x, int& y) {
    const std::string log = caller_->log();
    const std::size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    return std::sscanf(log.c_str() + at + mark.size(), "%d,%d", &x, &y) == 2;
  }
  bool wait_place(const std::string& mark, int& x, int& y) {
    for (int i = 0; i < 1500; ++i) {
      if (logged_place(mark, x, y)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The topmost window of `pid` other than `other`.
  static Window wait_window(typist_t& typist, pid_t pid, Window other) {
    for (int i = 0; i < 1500; ++i) {
      const Window found = typist.window_of(pid, true);
      if (found != 0 && found != other) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
};

TEST_F(address_book_session_relay_test, connecting_from_the_details_opens_a_session_window) {
  platform::test::xvfb_server_t server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  ASSERT_NO_FATAL_FAILURE(start_both());
  ASSERT_NO_FATAL_FAILURE(store_entry_for_peer());

  prepare_process_root(root_);
  role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend"}, -1,
                          {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(caller_->log_shows("The window shows the connection panel", 30000)) << caller_->log();
  typist_t typist(server.display());
  ASSERT_TRUE(typist.open());
  const Window main_window = wait_window(typist, frontend.pid(), 0);
  ASSERT_NE(main_window, 0u) << caller_->log();

  // The panel's button opens the address book.
  int x = 0;
  int y = 0;
  ASSERT_TRUE(wait_place("The connection panel's address-book button is at ", x, y))
      << caller_->log();
  typist.focus(main_window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.click(main_window, x, y);
  ASSERT_TRUE(caller_->log_shows("The address book window shows", 30000)) << caller_->log();
  const Window book = wait_window(typist, frontend.pid(), main_window);
  ASSERT_NE(book, 0u) << caller_->log();

  // The stored book is chosen and its entry shows; a click shows it in the
  // details.
  const std::string id = std::to_string(peer_id_);
  ASSERT_TRUE(wait_place("The address book shows " + id + "@", x, y)) << caller_->log();
  typist.focus(book);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  typist.click(book, x, y);
  ASSERT_TRUE(wait_place("The address book details show " + id + ", connect at ", x, y))
      << caller_->log();

  // Their connect button: a desktop session to the peer.
  typist.click(book, x, y);
  ASSERT_TRUE(caller_->log_shows("The address book connects (type 125)", 30000)) << caller_->log();
  EXPECT_TRUE(caller_->log_shows("Opening a session of type 125 to " + id, 30000))
      << caller_->log();
  // The session's window reached the peer, which asks for its password.
  EXPECT_TRUE(log_counts(
      *caller_, "Session dialog shown: TQSessionPasswordDialogsView \"tq.dlg.passwd.title\"", 1,
      30000))
      << caller_->log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1) << caller_->log();
}

}  // namespace
}  // namespace app::test
