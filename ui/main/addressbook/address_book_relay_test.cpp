// The address-book window over a frontend linked to the real executable as
// the per-user service, registered at the test relay whose roster server
// keeps the books: a book, an entry and a tag made in the window are
// stored there and show again in a window opened afresh.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/frontend/linked_frontend_test_util.h"
#include "config/store/text_layer.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"
#include "ui/main/addressbook/address_book_window.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

class address_book_relay_test : public app::test::ipc_test_t {
 protected:
  // The executable as the per-user service, once registered at `relay`.
  std::unique_ptr<app::test::service_process_t> registered_service(
      const ::testing::test_relay_t& relay) {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf",
          relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
    auto service = std::make_unique<app::test::service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  std::unique_ptr<address_book_window_t> open_window() {
    address_book_context_t context;
    context.frontend = frontend_.get();
    context.queue = &queue_;
    context.texts = &texts_;
    context.settings = frontend_->provider();
    context.recordings_folder = QString::fromStdString((root_ / "recordings").string());
    auto window = std::make_unique<address_book_window_t>(std::move(context));
    window->show();
    return window;
  }
  // The book of that name in the outline, chosen as the user does.
  bool choose_book(address_book_window_t& window, const QString& name) {
    books_tags_list_t& list = window.books();
    const bool shown = testing::run_events_until(
        [&] {
          for (const roster_book_t& book : list.rosters())
            if (book.roster_name() == name) return true;
          return false;
        },
        20000);
    if (!shown) return false;
    for (std::size_t i = 0; i < list.rosters().size(); ++i) {
      if (list.rosters()[i].roster_name() != name) continue;
      list.outline()->selectionModel()->select(
          list.model().index(static_cast<int>(i), 0, list.model().books_group()),
          QItemSelectionModel::ClearAndSelect);
    }
    return testing::run_events_until([&] {
      return window.contacts().displaying_roster() &&
             window.contacts().displaying_roster()->roster_name() == name;
    });
  }

  // The relay, the service registered there, a frontend linked to it and
  // its window on a new book "Work".
  std::unique_ptr<address_book_window_t> window_on_new_book() {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    if (!relay_->running()) return nullptr;
    service_ = registered_service(*relay_);
    frontend_ = std::make_unique<app::test::test_frontend_t>(queue_);
    frontend_->provider()->add_layer(config::config_location_user,
                                     std::make_unique<config::config_text_layer_t>("", 0));
    EXPECT_TRUE(app::test::link_to_running_service(*frontend_, prefix_)) << service_->log();
    std::unique_ptr<address_book_window_t> window = open_window();
    window->books().create_new_book();
    EXPECT_NE(window->books().sheet(), nullptr);
    if (window->books().sheet() == nullptr) return nullptr;
    window->books().sheet()->completion(QStringLiteral("Work"));
    if (!choose_book(*window, QStringLiteral("Work"))) return nullptr;
    return window;
  }

  // Waits until the outline shows the one tag `name`.
  static bool outline_shows_only(address_book_window_t& window, const QString& name) {
    return testing::run_events_until(
        [&] {
          const std::vector<roster_tag_name_t>& tags = window.books().tags();
          return tags.size() == 1 && tags.front().tag_name == name;
        },
        20000);
  }
  // The one entry of "Work" as a window opened afresh gets it from the relay.
  std::optional<address_book_item_t> reopened_entry(
      std::unique_ptr<address_book_window_t>& window) {
    window.reset();
    window = open_window();
    if (!choose_book(*window, QStringLiteral("Work")) ||
        !testing::run_events_until([&] { return window->contacts().all_items().size() == 1; },
                                   20000)) {
      return std::nullopt;
    }
    return window->contacts().all_items().front();
  }

  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
  testing::table_texts_t texts_{testing::english_table()};
  std::unique_ptr<::testing::test_relay_t> relay_;
  std::unique_ptr<app::test::service_process_t> service_;
  std::unique_ptr<app::test::test_frontend_t> frontend_;
};

TEST_F(address_book_relay_test, a_book_entry_and_tag_made_in_the_window_are_stored) {
  // A new book through the outline's sheet.
  std::unique_ptr<address_book_window_t> window = window_on_new_book();
  ASSERT_TRUE(window) << (service_ ? service_->log() : "no relay");

  // A new entry typed into the details.
  window->contacts().add_new_contact();
  contact_details_t& details = window->details();
  ASSERT_TRUE(details.item() && details.edit_mode());
  details.name_field()->setText(QStringLiteral("Desk"));
  details.property_row(0)->value()->setText(QStringLiteral("123456789"));
  details.edit_button()->click();
  ASSERT_FALSE(details.edit_mode());
  ASSERT_TRUE(testing::run_events_until(
      [&] { return window->contacts().all_items().size() == 1 && !window->edit_lock(); }, 20000))
      << service_->log();
  EXPECT_EQ(window->contacts().all_items().front().name(), QStringLiteral("Desk"));
  EXPECT_EQ(window->contacts().all_items().front().client_id(), 123456789u);

  // A tag of a new name, added in the details, reaches the outline.
  window->contacts().switch_view_mode(contact_list_t::list);
  window->contacts().table()->table()->selectRow(0);
  ASSERT_TRUE(details.item());
  details.toggle_edit();
  details.add_tag_at(static_cast<int>(window->known_tags_list().size()) + 1);
  ASSERT_NE(details.sheet(), nullptr);
  details.sheet()->completion(QStringLiteral("clients/berlin"));
  details.toggle_edit();
  ASSERT_TRUE(outline_shows_only(*window, QStringLiteral("clients/berlin"))) << service_->log();

  // A window opened afresh asks the relay again and shows them.
  const std::optional<address_book_item_t> stored = reopened_entry(window);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name(), QStringLiteral("Desk"));
  ASSERT_EQ(stored->roster_item.tags.size(), 1u);
  EXPECT_EQ(stored->roster_item.tags.front().tag_name, QStringLiteral("clients/berlin"));
  window.reset();
  frontend_->shut_down();
}

// Tags given to an entry while it is created go to the relay once the
// relay has named the entry.
TEST_F(address_book_relay_test, a_new_entrys_tags_are_stored_with_it) {
  std::unique_ptr<address_book_window_t> window = window_on_new_book();
  ASSERT_TRUE(window) << (service_ ? service_->log() : "no relay");

  window->contacts().add_new_contact();
  contact_details_t& details = window->details();
  ASSERT_TRUE(details.item() && details.edit_mode());
  details.add_tag_at(static_cast<int>(window->known_tags_list().size()) + 1);
  ASSERT_NE(details.sheet(), nullptr);
  details.sheet()->completion(QStringLiteral("lab"));
  ASSERT_EQ(details.item()->added_tags.size(), 1u);
  details.name_field()->setText(QStringLiteral("Desk"));
  details.property_row(0)->value()->setText(QStringLiteral("123456789"));
  details.edit_button()->click();
  ASSERT_FALSE(details.edit_mode());
  ASSERT_TRUE(outline_shows_only(*window, QStringLiteral("lab"))) << service_->log();
  const std::optional<address_book_item_t> stored = reopened_entry(window);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->roster_item.tags.size(), 1u);
  EXPECT_EQ(stored->roster_item.tags.front().tag_name, QStringLiteral("lab"));
  window.reset();
  frontend_->shut_down();
}

}  // namespace
}  // namespace ui
