// Pictures of the address book's parts (see scripts/ui_snapshots.sh):
// thumb items in each form and state, the books-and-tags outline and the
// name sheet.

#include <gtest/gtest.h>

#include <QListView>
#include <QPainter>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/books_tags_list.h"
#include "ui/main/addressbook/new_item_sheet.h"
#include "ui/main/addressbook/thumb_item_delegate.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

// Online, offline, a favourite with a thumbnail, a tagged one, one found on the LAN.
std::vector<address_book_item_t> peers() {
  // The third entry is later picked out by its index, and the last one is built apart because it
  // also fills `discovered_host`, which the `add` helper does not set.
  std::vector<address_book_item_t> items;
  const auto add = [&](std::uint64_t id, std::uint32_t client, const char* name,
                       std::uint8_t online, bool favourite, std::vector<base::string_t> tags) {
    app::address_entry_t entry;
    entry.item.id = id;
    entry.item.client_id = client;
    entry.item.name = name;
    entry.item.tags = std::move(tags);
    entry.online_state = online;
    entry.favourite = favourite;
    items.emplace_back(entry);
  };
  add(1, 123456789, "Office", 2, false, {});
  add(2, 987654321, "Home server", 1, false, {});
  // With no name and the favourite flag set, this entry shows what a thumb falls back to when only
  // the client id can identify the peer.
  add(3, 555000111, "", 2, true, {});
  add(4, 444333222, "Reception", 0, false, {"clients/berlin", "work", "very long tag name indeed"});
  QImage screen(420, 300, QImage::Format_RGB32);
  screen.fill(QColor(0x30, 0x50, 0x70));
  {
    // The painter has a block of its own so that its destructor ends the painting before the image
    // is assigned to an entry below.
    QPainter p(&screen);
    p.fillRect(20, 20, 380, 30, QColor(0xe0, 0xe0, 0xe0));
    p.fillRect(20, 70, 180, 200, QColor(0xf0, 0xf0, 0xf0));
  }
  // Index 2 is the third `add` above, the unnamed favourite. An entry put in before it would move
  // the picture to a different peer.
  items[2].roster_item.thumbnail = screen;
  app::address_entry_t found;
  found.item.id = 5;
  found.item.client_id = 222333444;
  found.item.name = "laptop";
  // The host carries the same client id as the entry but a different name, "bo" against "laptop",
  // so the picture tells which of the names is drawn.
  found.discovered_host.roster_item.client_id = 222333444;
  found.discovered_host.roster_item.name = "bo";
  found.discovered_host.comp_name = "laptop";
  found.online_state = 3;
  items.emplace_back(found);
  return items;
}

// Locals are destroyed in reverse order: the delegate goes before the view, and the view before
// the model, settings and texts they were given. Keep the declarations in this order.
void picture_of(thumb_form_t form, bool address_book, const char* name, QSize size) {
  testing::table_texts_t texts(testing::english_table());
  config::config_provider_t settings;
  settings.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  settings.set(config::config_location_user, "tq.features.file_manager", "1");
  address_book_model_t model;
  model.set_items(peers());
  QListView view;
  view.setModel(&model);
  thumb_item_delegate_t delegate(texts, &settings, form);
  delegate.set_address_book_style(address_book);
  // Only the "Office" peer reports a chat history, so one picture holds thumbs both with and
  // without it.
  delegate.hooks().has_chat_history = [](std::uint32_t id) { return id == 123456789; };
  delegate.install(view);
  view.resize(size);
  // One selected row among unselected ones puts both states into each picture.
  view.selectionModel()->select(model.index(1), QItemSelectionModel::ClearAndSelect);
  view.show();
  // A failed assertion returns from this helper only, so the test goes on to its next picture.
  ASSERT_TRUE(testing::run_events_until([&] { return view.isVisible(); }));
  testing::keep_snapshot(view, name);
}

TEST(main_window_snapshot, address_book_thumb_items) {
  // The first two pictures differ only in the address book style flag. Each call needs its own
  // name, since the name is what the snapshot is kept under.
  picture_of(thumb_form_t::big, false, "address_book_thumbs_big", {660, 400});
  picture_of(thumb_form_t::big, true, "address_book_thumbs_big_tagged", {660, 400});
  picture_of(thumb_form_t::small, false, "address_book_thumbs_small", {520, 290});
  picture_of(thumb_form_t::list, false, "address_book_thumbs_list", {540, 320});
}

TEST(main_window_snapshot, address_book_books_and_tags) {
  testing::table_texts_t texts(testing::english_table());
  books_tags_list_t list(texts);
  std::vector<roster_book_t> books;
  for (const auto& [id, name] : std::vector<std::pair<std::uint64_t, const char*>>{
           {4, "My address book"}, {9, "Support team"}}) {
    app::roster_t raw;
    raw.id = id;
    raw.name = name;
    books.emplace_back(raw);
  }
  list.set_rosters(books);
  // The slashes give names one to three parts deep, and the shorter prefixes "clients" and
  // "clients/berlin" are tags in their own right.
  list.set_tags({roster_tag_name_t("clients"), roster_tag_name_t("clients/berlin"),
                 roster_tag_name_t("clients/berlin/office"), roster_tag_name_t("clients/paris"),
                 roster_tag_name_t("servers")});
  list.reload_data();
  list.outline()->expandAll();
  // Selecting comes after `reload_data`: the index of row 0 under the books group is valid only
  // once the model has that row.
  list.outline()->selectionModel()->select(list.model().index(0, 0, list.model().books_group()),
                                           QItemSelectionModel::ClearAndSelect);
  list.resize(240, 320);
  list.show();
  ASSERT_TRUE(testing::run_events_until([&] { return list.isVisible(); }));
  testing::keep_snapshot(list, "address_book_books_and_tags");

  auto sheet = new_item_sheet_t::for_address_book_rename(texts, "Support team");
  sheet->show();
  ASSERT_TRUE(testing::run_events_until([&] { return sheet->isVisible(); }));
  testing::keep_snapshot(*sheet, "address_book_new_item_sheet");
}

}  // namespace
}  // namespace ui
