// Pictures of the address-book window (see scripts/ui_snapshots.sh): books
// and tags beside a page of entries as a table and as tiles, and the
// details of one entry in view and in edit mode.

#include <QTableView>

#include "ui/main/addressbook/address_book_window_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class address_book_window_snapshot : public test::address_book_window_fixture_t {};

TEST_F(address_book_window_snapshot, window_with_a_page_as_table_and_tiles_and_the_details) {
  hooks_.chat_history_path = [](std::uint32_t cid) {
    return cid == 123456789 ? QStringLiteral("/home/user/chat/123456789.log") : QString();
  };
  make_window();
  window_->show();
  send_books();
  choose_book(0);
  send_page({{1, 123456789, "Office", {"clients/berlin/office", "work"}},
             {2, 987654321, "Home server", {}},
             {3, 555000111, "Reception", {"clients/paris"}},
             {4, 222333444, "laptop", {}}},
            4);
  send_tags({"clients/berlin/office", "clients/paris", "work"});
  window_->books().outline()->expandAll();
  window_->resize(1000, 560);
  contact_list_t& list = window_->contacts();
  list.switch_view_mode(contact_list_t::list);
  list.table()->table()->selectRow(2);  // "Office", with its tags
  ASSERT_TRUE(window_->details().item());
  ASSERT_TRUE(testing::run_events_until([&] { return window_->isVisible(); }));
  testing::keep_snapshot(*window_, "address_book_window_table");

  list.switch_view_mode(contact_list_t::big_tiles);
  testing::run_events_until([] { return false; }, 50);
  testing::keep_snapshot(*window_, "address_book_window_tiles");
  list.switch_view_mode(contact_list_t::small_tiles);
  testing::run_events_until([] { return false; }, 50);
  testing::keep_snapshot(*window_, "address_book_window_small_tiles");

  testing::keep_snapshot(window_->details(), "address_book_details");
  window_->details().toggle_edit();
  ASSERT_TRUE(window_->details().edit_mode());
  testing::run_events_until([] { return false; }, 50);
  testing::keep_snapshot(window_->details(), "address_book_details_edit");
  window_->details().cancel_editing();
}

}  // namespace
}  // namespace ui
