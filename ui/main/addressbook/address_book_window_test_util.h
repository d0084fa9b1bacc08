#pragma once
// The address-book window over the frontend's real address-book component,
// the frontend linked to a scripted service over a real IPC link: the
// service's answers are sent by the test, its requests read back.

#include <QTemporaryDir>
#include <memory>

#include "app/frontend/linked_frontend_test_util.h"
#include "app/frontend/roster_manager.h"
#include "ui/main/addressbook/address_book_window.h"
#include "ui/main/addressbook/roster_requests_test_util.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui::test {

// The frontend linked to a scripted service that records the roster
// requests.
class roster_service_fixture_t : public app::test::linked_frontend_test_t {
 protected:
  void SetUp() override {
    linked_frontend_test_t::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        link_frontend(queue_, [](app::test::service_end_t& end, app::ipc_endpoint_t& link) {
          end.record<app::roster_items_packet_t>(link);
        }));
  }

  platform::main_queue_t queue_;
  main_queue_pump_t pump_{queue_};
};

class address_book_window_fixture_t : public roster_service_fixture_t {
 protected:
  void SetUp() override {
    roster_service_fixture_t::SetUp();
    ASSERT_TRUE(recordings_.isValid());
  }
  void TearDown() override {
    window_.reset();
    roster_service_fixture_t::TearDown();
  }

  void make_window() {
    address_book_context_t context;
    context.frontend = frontend_.get();
    context.queue = &queue_;
    context.texts = &texts_;
    context.settings = frontend_->provider();
    context.recordings_folder = recordings_.path();
    context.hooks = hooks_;
    window_ = std::make_unique<address_book_window_t>(std::move(context));
  }

  // The requests so far.
  std::vector<app::roster_items_packet_t*> requests() { return roster_requests(*service_); }
  // The requests of one kind so far.
  std::size_t count_of(std::uint8_t req_type) { return roster_request_count(*service_, req_type); }
  // Waits for the n-th request of a kind; null after the bound.
  app::roster_items_packet_t* wait_request(std::uint8_t req_type, std::size_t n = 1) {
    app::roster_items_packet_t* found = nullptr;
    testing::run_events_until([&] {
      std::size_t seen = 0;
      for (app::roster_items_packet_t* r : requests()) {
        if (r->req_type == req_type && ++seen == n) found = r;
      }
      return found != nullptr;
    });
    return found;
  }

  // Books 4 "Work" and 9 "Home", then the page of `entries` with `count`
  // in all and the tags, for book 4 chosen.
  struct entry_t {
    std::uint64_t id;
    std::uint32_t cid;
    const char* name;
    std::vector<base::string_t> tags;
  };
  void send_books() {
    app::roster_reply_packet_t books = roster_reply(app::req_get_rosters);
    books.rosters = {{4, "Work", 1}, {9, "Home", 0}};
    ASSERT_TRUE(service_->send(books));
    ASSERT_TRUE(testing::run_events_until([&] { return window_->books().rosters().size() == 2; }));
  }
  void send_page(const std::vector<entry_t>& list, std::uint64_t count, std::uint64_t roster = 4) {
    app::roster_reply_packet_t entries = roster_reply(app::req_get_roster_items);
    entries.value = roster;
    entries.second_value = count;
    entries.item_flags = app::roster_reply_packet_t::item_flag_tags;
    for (const entry_t& e : list) {
      app::roster_reply_packet_t::entry_t row;
      row.item.id = e.id;
      row.item.client_id = e.cid;
      row.item.name = e.name;
      row.tags = e.tags;
      entries.entries.push_back(row);
    }
    ASSERT_TRUE(service_->send(entries));
    ASSERT_TRUE(testing::run_events_until(
        [&] { return window_->contacts().all_items().size() == list.size(); }));
  }
  void send_tags(const std::vector<const char*>& names) {
    app::roster_reply_packet_t tags = roster_reply(app::req_get_roster_tags);
    for (const char* name : names) tags.roster_tags.push_back({name, 0, false});
    ASSERT_TRUE(service_->send(tags));
    ASSERT_TRUE(testing::run_events_until([&] {
      return window_->books().tags().size() == unique_named_tags(window_->books().tags()).size() &&
             !window_->books().tags().empty();
    }));
  }
  // Chooses a book in the outline as the user does.
  void choose_book(int row) {
    books_tags_list_t& list = window_->books();
    list.outline()->selectionModel()->select(list.model().index(row, 0, list.model().books_group()),
                                             QItemSelectionModel::ClearAndSelect);
  }

  testing::table_texts_t texts_{testing::english_table()};
  QTemporaryDir recordings_;
  details_hooks_t hooks_;
  std::unique_ptr<address_book_window_t> window_;
};

}  // namespace ui::test
