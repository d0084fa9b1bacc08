// The bridge over the frontend's real address-book component, the frontend
// linked to a scripted service over a real IPC link: what the service
// answers reaches the delegate on the main thread as copied lists, the
// page query carries the window's paging, and a drop on a tag of the
// books outline goes to the service as the tag change.

#include "ui/main/addressbook/addressbook_bridge.h"

#include <QMimeData>

#include "ui/main/addressbook/address_book_model.h"
#include "ui/main/addressbook/address_book_window_test_util.h"
#include "ui/main/addressbook/books_tags_list.h"

namespace ui {
namespace {

// Keeps the latest list of each kind and counts the calls. The bridge calls it only from the main
// queue, which the test itself pumps, so plain fields need no lock.
struct heard_t final : i_address_book_delegate_t {
  void on_roster_list_changed(const std::vector<roster_book_t>& b) override {
    books = b;
    ++book_lists;
  }
  void on_item_list_changed(const std::vector<address_book_item_t>* i, std::uint64_t) override {
    // A null list adds one to `refused` and leaves the last items in place; `item_lists` counts
    // both cases.
    refused += i == nullptr;
    if (i != nullptr) items = *i;
    ++item_lists;
  }
  bool wants_online_states() override { return true; }
  void on_online_state_changed(const std::vector<address_book_item_t>&) override { ++states; }
  void on_tag_list_changed(const std::vector<roster_tag_name_t>& t) override {
    tags = t;
    ++tag_lists;
  }
  void on_message_received(const QString& text) override { messages << text; }
  void set_page(std::uint32_t page, std::uint64_t count) override {
    pages.emplace_back(page, count);
  }
  page_query_t page_query() override { return query; }

  // To be filled in before the bridge is made, since the bridge reads it once in its constructor.
  page_query_t query;
  std::vector<roster_book_t> books;
  std::vector<address_book_item_t> items;
  std::vector<roster_tag_name_t> tags;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pages;
  QStringList messages;
  int book_lists = 0, item_lists = 0, tag_lists = 0, refused = 0, states = 0;
};

// The window's part of a drop: the tag change through the bridge.
struct window_t final : i_books_tags_delegate_t {
  explicit window_t(addressbook_bridge_t& bridge) : bridge_(bridge) {}
  void did_select_roster(const roster_book_t& book) override { chosen = book.roster_id(); }
  void did_select_tags(const std::vector<roster_tag_name_t>*) override {}
  void add_roster(const QString&) override {}
  void update_roster(const roster_book_t&) override {}
  void delete_roster(const roster_book_t&) override {}
  void delete_roster_tags(const std::vector<roster_tag_name_t>&) override {}
  void copy_roster_item(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void move_roster_item(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  void assign_tag(const roster_tag_name_t& tag, std::uint64_t item_id) override {
    bridge_.tag_item(chosen, item_id, {tag.tag_name});
  }
  void create_roster_item(std::uint32_t, const QString&, std::uint64_t) override {}
  addressbook_bridge_t& bridge_;
  // Set when a book is selected in the outline and used by assign_tag, so a book has to be chosen
  // before a drop; 0 until then.
  std::uint64_t chosen = 0;
};

// An answer of the given kind marked as successful; the caller fills in the lists.
app::roster_reply_packet_t reply(std::uint8_t req_type) {
  app::roster_reply_packet_t packet(req_type);
  packet.result = result_t::from_result_code(result_success);
  return packet;
}

class addressbook_bridge_test : public test::roster_service_fixture_t {
 protected:
  // The n-th request the service got (from 1).
  app::roster_items_packet_t* request(int n) {
    // Requests are counted from 1 here but stored from 0, so the first is at index 0. Null when
    // the wait fails, which callers check before reading.
    if (!service_->end.wait_for(n)) return nullptr;
    return service_->end.at<app::roster_items_packet_t>(static_cast<std::size_t>(n - 1));
  }
};

// Follows one window's life: books, a chosen page, tags, a refused entry, then the bridge's end.
// The steps share the fixture's link, so later ones build on what earlier answers left in the
// component.
TEST_F(addressbook_bridge_test, books_entries_and_tags_arrive_as_copied_lists) {
  heard_t heard;
  heard.query.items_per_page = 20;
  heard.query.current_page = 2;
  heard.query.filter_text = "ann";
  auto bridge = std::make_unique<addressbook_bridge_t>(*frontend_, queue_, &heard);
  ASSERT_TRUE(bridge->registered());
  EXPECT_EQ(frontend_->roster_manager().listener(), bridge.get());

  app::roster_reply_packet_t books = reply(app::req_get_rosters);
  books.rosters = {{4, "Work", 1}, {9, "Home", 0}};
  ASSERT_TRUE(service_->send(books));
  // The closures run only while the main queue is pumped, so a delivery is waited for by running
  // events and not by blocking.
  ASSERT_TRUE(testing::run_events_until([&] { return heard.book_lists == 1; }));
  ASSERT_EQ(heard.books.size(), 2u);
  EXPECT_EQ(heard.books[0].roster_id(), 4u);
  EXPECT_EQ(heard.books[0].roster_name(), "Work");
  EXPECT_EQ(heard.books[1].roster_name(), "Home");

  // Choosing a book asks for its page with the window's paging and text.
  addressbook_bridge_t::select_roster(*frontend_, 9);
  // The choice takes effect at once, without an answer from the service.
  EXPECT_EQ(addressbook_bridge_t::current_roster_id(*frontend_), 9u);
  // (The component may have asked for the first book's page before.)
  app::roster_items_packet_t* page = nullptr;
  // Looks through up to four requests for the page of book 9, passing over those for another book
  // or of another kind.
  for (int n = 1; n <= 4 && page == nullptr; ++n) {
    app::roster_items_packet_t* sent = request(n);
    if (sent != nullptr && sent->req_type == app::req_get_roster_items && sent->roster_id == 9)
      page = sent;
  }
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->req_type, app::req_get_roster_items);
  EXPECT_EQ(page->roster_id, 9u);
  // Page 2 counted from zero, at 20 entries a page, starts at 2 * 20 = 40.
  EXPECT_EQ(page->query.offset, 40u);
  EXPECT_EQ(page->query.count, 20u);
  EXPECT_STREQ(page->query.text.c_str(), "ann");

  app::roster_reply_packet_t entries = reply(app::req_get_roster_items);
  // For this kind of answer, `value` is the book the entries belong to and `second_value` the
  // number of entries in all, which may exceed the rows sent: 31 here against four rows.
  entries.value = 9;
  entries.second_value = 31;
  entries.item_flags = app::roster_reply_packet_t::item_flag_tags;
  const auto add = [&](std::uint64_t id, std::uint32_t client, const char* name,
                       std::vector<base::string_t> tags) {
    app::roster_reply_packet_t::entry_t e;
    e.item.id = id;
    e.item.client_id = client;
    e.item.name = name;
    e.tags = std::move(tags);
    entries.entries.push_back(e);
  };
  // The three tags arrive out of order, and two differ only in case. Both of those must survive,
  // and the delegate is expected to get Alpha, alpha, beta.
  add(5, 111222333, "Ann", {"beta", "Alpha", "alpha"});
  // Repeats id 5, so only the first row with that id is kept. The two rows with id 0 are not taken
  // for duplicates of each other, which leaves three of the four.
  add(5, 111222333, "Ann again", {});
  add(0, 0, "typed one", {});
  add(0, 0, "typed two", {});
  ASSERT_TRUE(service_->send(entries));
  ASSERT_TRUE(testing::run_events_until([&] { return heard.item_lists >= 1; }));
  ASSERT_EQ(heard.items.size(), 3u);
  EXPECT_EQ(heard.items[0].name(), "Ann");
  EXPECT_EQ(heard.items[0].client_id(), 111222333u);
  QStringList tag_names;
  for (const roster_tag_name_t& tag : heard.items[0].roster_item.tags) tag_names << tag.tag_name;
  EXPECT_EQ(tag_names, (QStringList{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(heard.items[1].name(), "typed one");
  EXPECT_EQ(heard.items[2].name(), "typed two");
  ASSERT_FALSE(heard.pages.empty());
  // The total is the 31 from the answer and not the three rows kept. The page is 0 although the
  // query asked for page 2, because the bridge always reports page 0.
  EXPECT_EQ(heard.pages.back(), (std::pair<std::uint32_t, std::uint64_t>{0, 31}));

  app::roster_reply_packet_t tags = reply(app::req_get_roster_tags);
  tags.roster_tags = {{"clients/berlin", 0, false}, {"work", 0, false}};
  ASSERT_TRUE(service_->send(tags));
  ASSERT_TRUE(testing::run_events_until([&] { return heard.tag_lists >= 1; }));
  ASSERT_EQ(heard.tags.size(), 2u);
  EXPECT_EQ(heard.tags[0].tag_name, "clients/berlin");
  EXPECT_EQ(heard.tags[1].tag_name, "work");

  // An entry without address is refused without a request.
  frontend_->roster_manager().add_to_address_book(app::roster_item_t());
  // The refusal comes as a null list through the main queue, so it too needs events run before it
  // is counted.
  ASSERT_TRUE(testing::run_events_until([&] { return heard.refused == 1; }));

  // Gone: the component has no listener, and a late answer reaches nobody.
  bridge.reset();
  EXPECT_EQ(frontend_->roster_manager().listener(), nullptr);
  // The count is taken after the bridge is gone, and the same books answer is then sent again; any
  // delivery would raise it.
  const int lists = heard.book_lists;
  ASSERT_TRUE(service_->send(books));
  // There is no event to wait for when nothing should happen, so the queue is run a fixed number
  // of times to give a stray delivery the chance to show up.
  for (int i = 0; i < 20; ++i) queue_.run_for(5000);
  EXPECT_EQ(heard.book_lists, lists);
}

// A second bridge without a delegate must neither take the listener's place nor clear it when it
// ends, while the static operations still work beside it.
TEST_F(addressbook_bridge_test, a_bridge_without_delegate_only_serves_the_operations) {
  heard_t heard;
  addressbook_bridge_t window(*frontend_, queue_, &heard);
  {
    // The inner scope destroys this bridge while `window` is still registered, so the check after
    // it sees what its destructor did.
    addressbook_bridge_t tiles(*frontend_, queue_, nullptr);
    EXPECT_FALSE(tiles.registered());
    EXPECT_EQ(frontend_->roster_manager().listener(), &window);
    EXPECT_TRUE(addressbook_bridge_t::roster_list(*frontend_).empty());
  }
  // Its end unregistered nothing.
  EXPECT_EQ(frontend_->roster_manager().listener(), &window);
  // The page queries get the delegate's values, or the owner's later ones.
  EXPECT_EQ(window.items_per_page(), 500u);
  // Replaces all three values at once; the component sees them at its next query.
  window.set_query({QStringLiteral("x"), 1, app::i_roster_listener_t::all_items});
  EXPECT_EQ(window.items_per_page(), app::i_roster_listener_t::all_items);
  EXPECT_STREQ(window.filter_text().c_str(), "x");
}

// Follows a drop through all its stages: the outline's model, the list's delegate, the bridge, and
// the request the service receives.
TEST_F(addressbook_bridge_test, a_drop_on_a_tag_sends_the_tag_change) {
  heard_t heard;
  addressbook_bridge_t bridge(*frontend_, queue_, &heard);
  testing::table_texts_t texts;
  books_tags_list_t list(texts);
  window_t window(bridge);
  list.set_delegate(&window);
  app::roster_t work;
  work.id = 4;
  work.name = "Work";
  list.set_rosters({roster_book_t(work)});
  list.set_tags({roster_tag_name_t("clients/berlin"), roster_tag_name_t("work")});
  list.reload_data();
  // Selecting the row calls did_select_roster before select returns, so the chosen book is known
  // without running events.
  list.outline()->selectionModel()->select(list.model().index(0, 0, list.model().books_group()),
                                           QItemSelectionModel::ClearAndSelect);
  ASSERT_EQ(window.chosen, 4u);

  // The entry 77 dragged from the contact list onto the leaf berlin.
  const QModelIndex clients = list.model().index(0, 0, list.model().tags_group());
  const QModelIndex berlin = list.model().index(0, 0, clients);
  QMimeData mime;
  // The dragged entry's id travels as decimal text.
  mime.setData(address_book_item_mime, "77");
  EXPECT_EQ(list.validate_drop(mime, berlin, false), Qt::CopyAction);
  // clients is only a step on the path to berlin and was not given as a tag itself, so it takes no
  // drop.
  EXPECT_EQ(list.validate_drop(mime, clients, false), Qt::IgnoreAction);
  // Row and column -1 are Qt's way of saying that the drop is on the parent item itself and not
  // between its children.
  ASSERT_TRUE(list.model().dropMimeData(&mime, Qt::CopyAction, -1, -1, berlin));
  // No book or page was asked for in this test, so the tag change is expected as the very first
  // request.
  app::roster_items_packet_t* sent = request(1);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->req_type, app::req_tag_multiple_roster_items);
  EXPECT_EQ(sent->roster_id, 4u);
  EXPECT_EQ(sent->item_ids, std::vector<std::uint64_t>{77});
  ASSERT_EQ(sent->tags.size(), 1u);
  // The full path is sent, not the leaf name berlin that the outline row stands for.
  EXPECT_STREQ(sent->tags[0].c_str(), "clients/berlin");
}

}  // namespace
}  // namespace ui
