// The address-book window offscreen, with its real panes over the
// frontend's real address-book component and a scripted service: paging,
// the search filter, the stored page size, the edit lock, the details'
// rows, the address check, the recordings scan and the refresh after an
// edit.

#include "ui/main/addressbook/address_book_window.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTableView>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "platform/clock_source.h"
#include "ui/main/addressbook/address_book_window_test_util.h"
#include "ui/widgets/ui_text.h"
#include "ui/widgets/window_walk_test_util.h"

namespace ui {
namespace {

using test::address_book_window_fixture_t;

// Drives the real window with a clock that moves only when a test says so. Delayed work such as
// the half-second refresh or the typed search therefore runs when advance is called, while
// run_events_until only lets events and replies through.
class address_book_window_test : public address_book_window_fixture_t {
 protected:
  // Book 4 chosen, its page of `list` shown.
  void open_book(const std::vector<entry_t>& list, std::uint64_t count) {
    // The window is built here, so whatever it must find at its start has to be in place before
    // open_book is called: the hooks, the stored settings and the recordings. Calling open_book
    // again in one test gives a fresh window.
    make_window();
    window_->show();
    send_books();
    choose_book(0);
    // The page goes out only once the list shows book 4, so that it meets the book it belongs to.
    // A failed assertion leaves only this helper; the calling test goes on after it.
    ASSERT_TRUE(testing::run_events_until([&] {
      return window_->contacts().displaying_roster() &&
             window_->contacts().displaying_roster()->roster_id() == 4;
    }));
    send_page(list, count);
  }
  // Chooses row `row` of the table as the user does.
  void choose_entry(int row) {
    contact_list_t& list = window_->contacts();
    // Row numbers mean the table's own order, which is sorted by name and not the order sent: of
    // "bob", "Anna" and "Carl", row 0 is "Anna". The switch makes sure the table is the view in
    // use.
    list.switch_view_mode(contact_list_t::list);
    list.table()->table()->selectRow(row);
  }
  // Runs the window's delayed calls due after `us` of the queue's clock.
  void advance(std::uint64_t us) {
    // The clock has to move first: run_pending runs what is due by then, so the other order would
    // leave the new work waiting for the next call.
    clock_.advance_us(us);
    queue_.run_pending();
  }
  // The relative path may name a subfolder, which is made when needed. The file is closed as the
  // function returns, so its few bytes are on disk before the caller starts a scan.
  void make_recording(const QString& relative) {
    const QString path = recordings_.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("rec");
  }
  // Entries with distinct ids and client ids but one shared name: entries(2) gives ids 100 and 101
  // with client ids 500000000 and 500000001. Zero gives an empty page.
  static std::vector<entry_t> entries(int n) {
    std::vector<entry_t> list;
    for (int i = 0; i < n; ++i)
      list.push_back({static_cast<std::uint64_t>(100 + i),
                      static_cast<std::uint32_t>(500000000 + i),
                      "peer",
                      {}});
    return list;
  }
  // Buttons are numbered in their order on the bar: 0 first, 1 previous, 2 next, 3 last.
  bool enabled(int button) { return window_->contacts().page_button(button)->isEnabled(); }

  // Must stay declared before the override below, which is built from it; members are built in
  // this order and destroyed in the reverse one.
  platform::manual_clock_source_t clock_;
  platform::scoped_clock_source_t clock_override_{clock_};
};

// The books and tags read whole at the window's first size, and again once
// the sidebar was hidden and shown by its button.
TEST_F(address_book_window_test, the_books_and_tags_show_their_names_whole) {
  open_book(entries(2), 2);
  send_tags({"clients/berlin/office"});
  window_->books().outline()->expandAll();
  ASSERT_TRUE(testing::run_events_until([&] { return window_->isVisible(); }));
  testing::expect_window_walk(window_->books(), "books at the first size");
  // Dragged narrower than its names, as a person may.
  QList<int> sizes = window_->splitter().sizes();
  // The list gets exactly the width the books lose, so the sum stays the same and the splitter has
  // nothing to share out again: 240 and 500 become 90 and 650. The old sizes[0] is needed here, so
  // this line comes before the next.
  sizes[1] += sizes[0] - 90;
  sizes[0] = 90;
  window_->splitter().setSizes(sizes);
  // A condition that is never true keeps the event loop running for the whole time limit, which
  // lets the layout settle before widths are read. Other tests use the same call to give an
  // unwanted request time to show up.
  testing::run_events_until([] { return false; }, 50);
  ASSERT_GT(window_->books().width(), 0);
  testing::expect_window_walk(window_->books(), "books dragged narrower");
  QToolButton* sidebar = window_->contacts().sidebar_button();
  sidebar->click();
  sidebar->click();
  testing::run_events_until([] { return false; }, 50);
  ASSERT_GT(window_->books().width(), 0);
  testing::expect_window_walk(window_->books(), "books shown again");
}

// Each row sends a count, goes forward next_clicks pages and checks the label and the four
// buttons. The number of pages is the count divided by ten and rounded up: 50 gives 5, 23 gives 3,
// 5 gives 1 and 0 gives 0.
TEST_F(address_book_window_test, paging_label_and_buttons_follow_the_count) {
  struct row_t {
    std::uint64_t count;
    int next_clicks;
    const char* label;
    bool first, prev, next, last;
  };
  const row_t rows[] = {
      {50, 0, "1/5", false, false, true, true},  // a full book
      {23, 2, "3/3", true, true, false, false},  // its last, partial page
      {5, 0, "1/1", false, false, false, false},
      {0, 0, "1/0", false, false, false, false},  // empty: no last page to go to
  };
  open_book(entries(10), 50);
  contact_list_t& list = window_->contacts();
  ASSERT_EQ(list.items_per_page(), 10u);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row counts its clicks from the first page. The row with 23 entries ends on page three,
    // so without the reset the row after it would not start at "1/1".
    list.reset_page_count();
    // The count sent with the page decides the paging, not the number of entries in it: the row
    // with a count of 5 still gets ten entries and must show one page.
    send_page(entries(row.count == 0 ? 0 : 10), row.count);
    ASSERT_TRUE(
        testing::run_events_until([&] { return list.total_pages() == (row.count + 9) / 10; }));
    for (std::size_t i = 0; i < static_cast<std::size_t>(row.next_clicks); ++i) {
      // Counted before the click, so that the wait below is for the request this click causes and
      // not for one already received.
      const std::size_t before = count_of(app::req_get_roster_items);
      list.page_button(2)->click();
      // Each page asks the core for that page at once.
      app::roster_items_packet_t* asked = wait_request(app::req_get_roster_items, before + 1);
      ASSERT_NE(asked, nullptr);
      // Offsets count entries, not pages: the first click leads to offset 10, the second to 20.
      EXPECT_EQ(asked->query.offset, (i + 1) * 10);
      send_page(entries(static_cast<int>(i) + 3), row.count);
    }
    // The label counts pages from one, even in an empty book, which is why no entries read as
    // "1/0".
    EXPECT_EQ(list.page_label()->text(), QString::fromLatin1(row.label));
    EXPECT_EQ(enabled(0), row.first);
    EXPECT_EQ(enabled(1), row.prev);
    EXPECT_EQ(enabled(2), row.next);
    EXPECT_EQ(enabled(3), row.last);
  }
}

TEST(address_book_search, names_in_any_case_ids_and_aliases) {
  auto entry = [](const char* name, std::uint32_t cid, const char* alias) {
    address_data_t item;
    item.roster_item.name = QString::fromUtf8(name);
    item.roster_item.cid = cid;
    item.roster_item.alias = QString::fromUtf8(alias);
    return item;
  };
  const address_data_t anna = entry("Anna", 987654321, "");
  const address_data_t alex = entry("alex", 555000111, "");
  const address_data_t lara = entry("Lara", 444000111, "");
  const address_data_t arty = entry("Bob", 333000111, "desk-ART");
  const address_data_t numbered = entry("Zed", 123456789, "");
  struct row_t {
    const char* search;
    const address_data_t& item;
    bool kept;
  };
  // Traced on the entries above: "a" keeps "alex" but not "Lara", which only contains it; "ar"
  // keeps "Lara" and, by its alias "desk-ART", the entry named "Bob". Ids match from their first
  // digit whatever the length, so "1" and "12" keep 123456789 and "23" does not. An empty search
  // keeps the entry.
  const row_t rows[] = {
      {"a", anna, true},     {"a", alex, true},       {"a", lara, false},  // one letter: a prefix
      {"A", alex, true},     {"ar", lara, true},      {"ar", arty, true},  // longer: anywhere
      {"ar", anna, false},   {"12", numbered, true},                       // id prefix
      {"1", numbered, true}, {"23", numbered, false},                      // not inside the id
      {"", lara, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.search) + " " + row.item.name().toStdString());
    EXPECT_EQ(passes_search(row.item, QString::fromUtf8(row.search)), row.kept);
  }
}

TEST_F(address_book_window_test, typed_search_asks_the_core_later_and_filters_the_answer) {
  open_book({{1, 111111111, "Lara", {}}, {2, 222222222, "Anna", {}}, {3, 123000000, "Bob", {}}}, 3);
  contact_list_t& list = window_->contacts();
  const std::size_t before = count_of(app::req_get_roster_items);
  // Both changes come at the same clock time and so fall due together. The text is read when the
  // delayed call runs, not when it is queued, which is why the second request as well as the first
  // is expected to ask for "12".
  list.search_changed(QStringLiteral("ar"));
  list.search_changed(QStringLiteral("12"));
  // Nothing before the delay; then one request per change, the latest
  // text with each.
  testing::run_events_until([] { return false; }, 50);
  EXPECT_EQ(count_of(app::req_get_roster_items), before);
  advance(contact_list_t::search_delay_us);
  app::roster_items_packet_t* asked = wait_request(app::req_get_roster_items, before + 2);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->query.text, "12");
  // The core's answer is filtered once more: only the id prefix stays.
  send_page({{1, 111111111, "Lara", {}}, {3, 123000000, "Bob", {}}}, 2);
  // Two entries were sent, but 111111111 does not begin with "12" and "Lara" does not contain it.
  // The status label counts what is left after this filter, not what the core sent.
  ASSERT_EQ(list.items().size(), 1u);
  EXPECT_EQ(list.items().front().name(), QStringLiteral("Bob"));
  EXPECT_EQ(list.status_label()->text(), QStringLiteral("1 match. 'Enter' to connect"));
  // Return with one match opens a desktop session to it.
  std::vector<std::pair<QString, int>> opened;
  list.open_session = [&](const QString& address, int type) { opened.emplace_back(address, type); };
  // Return acts here because the filter has left exactly one entry; open_session has to be set
  // before it, as the call is made at once.
  EXPECT_TRUE(list.search_return());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().second, 125);
}

TEST_F(address_book_window_test, stored_page_size_selects_its_title_or_the_fallback) {
  struct row_t {
    const char* stored;
    const char* shown;
  };
  // Nothing stored and something unusable stored are different cases: the first gives 10, while
  // "30", which is not among the sizes on offer, and "x", which is not a number, both give 50.
  const row_t rows[] = {{nullptr, "10"}, {"25", "25"}, {"250", "250"}, {"30", "50"}, {"x", "50"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.stored == nullptr ? "none" : row.stored);
    // The settings outlive each window, so a value set by one row is still there for the next. The
    // row with nothing stored can therefore only be the first.
    if (row.stored != nullptr)
      frontend_->provider()->set(config::config_location_user, contact_list_t::key_items_per_page,
                                 row.stored);
    // A new window for each row, because the stored size is picked up when the window is built.
    make_window();
    EXPECT_EQ(window_->contacts().page_size_popup()->currentText(), QString::fromLatin1(row.shown));
    EXPECT_EQ(window_->contacts().items_per_page(), QString::fromLatin1(row.shown).toUInt());
  }
  // A choice is kept at the key and asks for the first page again.
  const std::size_t before = count_of(app::req_get_roster_items);
  // Entry 3 of the popup is 100. Choosing it replaces the "x" that the last row left in the
  // settings. No book has been chosen in this window, and a request is still expected.
  window_->contacts().page_size_select(3);
  base::string_t kept;
  ASSERT_TRUE(frontend_->provider()->get(contact_list_t::key_items_per_page, kept));
  EXPECT_EQ(kept, "100");
  app::roster_items_packet_t* asked = wait_request(app::req_get_roster_items, before + 1);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->query.offset, 0u);
  EXPECT_EQ(asked->query.count, 100u);
}

TEST_F(address_book_window_test, edit_lock_holds_other_selections_deletions_and_reloads) {
  open_book({{1, 111111111, "Anna", {}}, {2, 222222222, "Bob", {}}}, 2);
  choose_entry(0);
  ASSERT_TRUE(window_->details().item());
  ASSERT_EQ(window_->details().item()->name(), QStringLiteral("Anna"));
  window_->details().toggle_edit();
  ASSERT_TRUE(window_->edit_lock());
  EXPECT_FALSE(window_->contacts().is_enabled());
  EXPECT_FALSE(window_->books().is_enabled());

  const std::size_t pages = count_of(app::req_get_roster_items);
  const std::size_t deletions = count_of(app::req_delete_multiple_roster_items);
  // The lock has disabled the list, and a disabled table would hide whether the window itself
  // refuses. Enabling it by hand lets the selection through, so that the checks below test the
  // lock and not the greyed-out view.
  window_->contacts().table()->table()->setEnabled(true);
  choose_entry(1);
  window_->delete_contact(window_->contacts().items()[1]);
  window_->reload_current_roster();
  // That nothing was sent can only be checked after a wait, since a request needs some time to
  // reach the service.
  testing::run_events_until([] { return false; }, 100);
  EXPECT_EQ(window_->details().item()->name(), QStringLiteral("Anna"));
  EXPECT_EQ(count_of(app::req_get_roster_items), pages);
  EXPECT_EQ(count_of(app::req_delete_multiple_roster_items), deletions);

  window_->details().cancel_editing();
  EXPECT_FALSE(window_->edit_lock());
  EXPECT_TRUE(window_->contacts().is_enabled());
  // The same call that was held back above now sends its request without any advance of the clock:
  // this reload is not one of the delayed ones.
  window_->reload_current_roster();
  EXPECT_NE(wait_request(app::req_get_roster_items, pages + 1), nullptr);
}

TEST_F(address_book_window_test, details_rows_show_tags_recordings_and_chat_log) {
  // Of these five files four are recordings and three belong to 123456789. The id must match whole
  // between its brackets, so 1234567890 is another contact although it begins with the same
  // digits, and the text file is left out because of its suffix.
  make_recording(QStringLiteral("2026-12-01 Anna (123456789) a.korvane"));
  make_recording(QStringLiteral("incoming/2026-12-02 Anna (123456789) b.korvane"));
  make_recording(QStringLiteral("old/2026-12-03 Anna (123456789) c.korvane"));
  make_recording(QStringLiteral("2026-12-04 Other (1234567890) d.korvane"));
  make_recording(QStringLiteral("2026-12-05 Anna (123456789) notes.txt"));
  // A link is never listed, wherever it points.
  ASSERT_TRUE(
      QFile::link(recordings_.filePath(QStringLiteral("2026-12-01 Anna (123456789) a.korvane")),
                  recordings_.filePath(QStringLiteral("x (123456789) y.korvane"))));
  QString chat_for;
  hooks_.chat_history_path = [&](std::uint32_t cid) {
    // The path is read through a reference, so each pass of the loop below changes the answer by
    // assigning chat_for, without setting the hook again.
    return cid == 123456789 ? chat_for : QString();
  };
  struct row_t {
    const char* chat;
    int rows;
  };
  for (const row_t row : {row_t{"/home/u/chat/123456789.log", 11}, row_t{"", 10}}) {
    SCOPED_TRACE(row.rows);
    chat_for = QString::fromLatin1(row.chat);
    open_book({{1, 123456789, "Anna", {"clients/berlin", "vip"}}, {2, 1234567890, "Other", {}}}, 2);
    // The scan runs apart from the window, so the entry is chosen only after all four recordings
    // are known; its rows are made from that list.
    ASSERT_TRUE(
        testing::run_events_until([&] { return window_->details().session_files().size() == 4; }));
    choose_entry(0);
    contact_details_t& details = window_->details();
    ASSERT_TRUE(details.item());
    EXPECT_EQ(details.matching_files().size(), 3u);
    // Eleven rows are the address, the id, the tags header with two tags, the recordings header
    // with three files, and the chat header with its log. Without a log only the last row goes:
    // the chat header stays, which makes ten.
    ASSERT_EQ(details.props()->rowCount(), row.rows);
    using kind = contact_details_t::row_kind_t;
    const std::vector<kind> expected_start = {
        kind::address,   kind::client_id,         kind::tags_header, kind::tag,
        kind::tag,       kind::recordings_header, kind::recording,   kind::recording,
        kind::recording, kind::chat_header};
    for (std::size_t i = 0; i < expected_start.size(); ++i) {
      EXPECT_EQ(details.rows()[i].kind, expected_start[i]) << i;
    }
    EXPECT_EQ(details.props()->item(3, 0)->text(), QStringLiteral("clients/berlin"));
    EXPECT_EQ(details.property_row(1)->value()->text(), QStringLiteral("123456789"));
    if (row.rows == 11) {
      EXPECT_EQ(details.props()->item(10, 0)->text(), QStringLiteral("123456789.log"));
    }
    // Newest first; the one below "incoming" says so.
    EXPECT_TRUE(details.matching_files()[0].date >= details.matching_files()[2].date);
    int incoming = 0;
    // Adds the flag as 0 or 1. The file below "old" lies in a subfolder too but must not count, so
    // the sum is 1.
    for (const recording_t& r : details.matching_files()) incoming += r.incoming;
    EXPECT_EQ(incoming, 1);
  }
  // A new entry has only its address row.
  window_->contacts().add_new_contact();
  ASSERT_TRUE(window_->details().item());
  EXPECT_TRUE(window_->details().edit_mode());
  EXPECT_EQ(window_->details().props()->rowCount(), 1);
}

TEST_F(address_book_window_test, an_address_that_does_not_parse_keeps_the_new_entry_in_edit) {
  open_book({}, 0);
  window_->contacts().add_new_contact();
  contact_details_t& details = window_->details();
  ASSERT_TRUE(details.item() && details.item()->is_new_item);
  ASSERT_TRUE(window_->edit_lock());
  const std::size_t adds = count_of(app::req_add_multiple_roster_items);
  details.property_row(0)->value()->setText(QStringLiteral("  not an address!  "));
  // Pressing the edit button during an edit means finishing it. When the address does not parse,
  // the edit stays open, the row's label turns red and nothing goes to the service.
  details.edit_button()->click();
  EXPECT_TRUE(details.edit_mode());
  EXPECT_TRUE(details.edit_error());
  EXPECT_EQ(details.property_row(0)->label()->palette().color(QPalette::WindowText),
            QColor(Qt::red));
  testing::run_events_until([] { return false; }, 100);
  EXPECT_EQ(count_of(app::req_add_multiple_roster_items), adds);

  // A good one (a path after "/" is not looked at) is sent to the book.
  details.name_field()->setText(QStringLiteral("Desk"));
  // Blanks and line ends around the text are dropped and so is everything from the slash on, which
  // leaves 123456789 as the client id sent below.
  details.property_row(0)->value()->setText(QStringLiteral(" 123456789/files \n"));
  details.edit_button()->click();
  EXPECT_FALSE(details.edit_mode());
  EXPECT_FALSE(details.edit_error());
  // The refused attempt added nothing to the count, so the first request after adds has to be this
  // one.
  app::roster_items_packet_t* added = wait_request(app::req_add_multiple_roster_items, adds + 1);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->roster_id, 4u);
  ASSERT_EQ(added->items.size(), 1u);
  EXPECT_EQ(added->items.front().client_id, 123456789u);
  EXPECT_EQ(added->items.front().name, "Desk");
}

TEST(address_book_address, typed_addresses) {
  struct row_t {
    const char* text;
    bool valid;
  };
  // Only the part before the first slash is judged: the blank in "123456789/x y" does no harm,
  // while "/123456789" fails because nothing stands before its slash.
  const row_t rows[] = {
      {"123456789", true}, {" 123456789\r\n", true}, {"123456789/x y", true}, {"", false},
      {"   ", false},      {"/123456789", false},    {"bad address!", false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(valid_address_entry(QString::fromUtf8(row.text)), row.valid);
  }
}

TEST_F(address_book_window_test, recordings_scan_is_throttled_and_runs_on_a_worker) {
  // Made before the window, because building the window already starts the first scan.
  make_recording(QStringLiteral("a (1) b.korvane"));
  make_window();
  recordings_scanner_t& scanner = window_->details().scanner();
  ASSERT_TRUE(testing::run_events_until([&] { return !scanner.scanning(); }));
  EXPECT_EQ(scanner.scans_started(), 1);
  EXPECT_EQ(window_->details().session_files().size(), 1u);
  EXPECT_NE(scanner.last_scan_thread(), std::this_thread::get_id());

  EXPECT_FALSE(scanner.rescan_if_needed(false));
  // Exactly the limit is still too early; the comparison is strict, so the single microsecond
  // added below is what makes the next unforced scan start.
  clock_.advance_us(recordings_scanner_t::rescan_after_us);
  EXPECT_FALSE(scanner.rescan_if_needed(false));  // a minute is not more than a minute
  clock_.advance_us(1);
  make_recording(QStringLiteral("c (1) d.korvane"));
  EXPECT_TRUE(scanner.rescan_if_needed(false));
  // A forced scan asked for while one is running is neither refused nor merged into it: the count
  // goes from 1 to 3. The new file would be found by the second scan alone, so only the count
  // shows that the third one ran.
  EXPECT_TRUE(scanner.rescan_if_needed(true));  // queued behind the one running
  ASSERT_TRUE(testing::run_events_until(
      [&] { return scanner.scans_started() == 3 && !scanner.scanning(); }));
  EXPECT_EQ(window_->details().session_files().size(), 2u);
  // The clock has not moved since the last scans, so this one starts only because it is forced.
  EXPECT_TRUE(scanner.rescan_if_needed(true));
  ASSERT_TRUE(testing::run_events_until([&] { return !scanner.scanning(); }));
  EXPECT_EQ(scanner.scans_started(), 4);
}

TEST_F(address_book_window_test, an_edit_is_sent_and_the_page_asked_for_once_after_it) {
  open_book({{1, 111111111, "Anna", {"old"}}}, 1);
  send_tags({"Work", "old"});
  choose_entry(0);
  contact_details_t& details = window_->details();
  details.toggle_edit();
  ASSERT_TRUE(details.edit_mode());
  details.name_field()->setText(QStringLiteral("Anna B"));
  // The entry loses "old" here and gets the same tag back on the next line. The two changes do not
  // cancel out: both an untag and a tag request are expected after the edit is finished.
  details.delete_tag(0);
  details.add_tag_at(1);  // the first known tag: "old" then "Work" sorted
  const std::size_t pages = count_of(app::req_get_roster_items);
  // The second toggle finishes the edit and sends it, where cancel_editing would drop the changes.
  details.toggle_edit();
  EXPECT_FALSE(details.edit_mode());
  EXPECT_TRUE(window_->edit_lock());  // until the refresh has run

  app::roster_items_packet_t* updated = wait_request(app::req_update_roster_item);
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(updated->roster_id, 4u);
  EXPECT_EQ(updated->item.id, 1u);
  EXPECT_EQ(updated->item.name, "Anna B");
  app::roster_items_packet_t* untagged = wait_request(app::req_untag_multiple_roster_items);
  ASSERT_NE(untagged, nullptr);
  EXPECT_EQ(untagged->tags, std::vector<base::string_t>{"old"});
  app::roster_items_packet_t* tagged = wait_request(app::req_tag_multiple_roster_items);
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->tags, std::vector<base::string_t>{"old"});

  testing::run_events_until([] { return false; }, 50);
  // Three requests have gone out for this edit, yet no page is asked for until the clock has moved
  // by the refresh delay. Then a single page request covers them all.
  EXPECT_EQ(count_of(app::req_get_roster_items), pages);
  advance(address_book_window_t::refresh_delay_us);
  EXPECT_NE(wait_request(app::req_get_roster_items, pages + 1), nullptr);
  EXPECT_FALSE(window_->edit_lock());
  EXPECT_TRUE(window_->contacts().is_enabled());
  // A second full delay shows that no further refresh was left waiting.
  advance(address_book_window_t::refresh_delay_us);
  testing::run_events_until([] { return false; }, 100);
  EXPECT_EQ(count_of(app::req_get_roster_items), pages + 1);
  EXPECT_EQ(window_->pending_refreshes(), 0u);
}

TEST_F(address_book_window_test, joint_book_and_tags_lock_adding) {
  open_book({{1, 111111111, "Anna", {"work"}}}, 1);
  contact_list_t& list = window_->contacts();
  EXPECT_TRUE(list.add_button()->isEnabled());
  EXPECT_TRUE(list.add_button()->toolTip().isEmpty());
  send_tags({"work"});
  const std::size_t before = count_of(app::req_get_roster_items);
  books_tags_list_t& books = window_->books();
  // Choosing the tag replaces the choice in the outline, and the list then shows entries by tag. A
  // new entry would have no definite book, so adding is locked and the button's tip says why.
  books.outline()->selectionModel()->select(books.model().index(0, 0, books.model().tags_group()),
                                            QItemSelectionModel::ClearAndSelect);
  EXPECT_FALSE(list.add_button()->isEnabled());
  EXPECT_FALSE(list.add_button()->toolTip().isEmpty());
  app::roster_items_packet_t* asked = wait_request(app::req_get_roster_items, before + 1);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->query.tags, std::vector<base::string_t>{"work"});
  books.outline()->clearSelection();
  EXPECT_TRUE(list.add_button()->isEnabled());

  // This is the heading above the books, not a book: the joint view of all of them. Clearing the
  // selection, as done just before, does not lock adding, but choosing the heading does.
  books.outline()->selectionModel()->select(books.model().books_group(),
                                            QItemSelectionModel::ClearAndSelect);
  EXPECT_FALSE(list.add_button()->isEnabled());
  EXPECT_EQ(list.add_button()->toolTip(),
            QStringLiteral("Please select a specific Address book in the list to unlock editing"));
}

TEST(address_book_tags, names_that_differ_in_case_appear_once_as_the_later_one) {
  // "Work" and "work" are one tag once case is ignored, and the spelling that comes later in the
  // input is kept. Four names become three, sorted as "A", "b", "work".
  const std::vector<roster_tag_name_t> tags = {
      roster_tag_name_t(QStringLiteral("Work")), roster_tag_name_t(QStringLiteral("b")),
      roster_tag_name_t(QStringLiteral("work")), roster_tag_name_t(QStringLiteral("A"))};
  const std::vector<roster_tag_name_t> unique = unique_named_tags(tags);
  ASSERT_EQ(unique.size(), 3u);
  EXPECT_EQ(unique[0].tag_name, QStringLiteral("A"));
  EXPECT_EQ(unique[1].tag_name, QStringLiteral("b"));
  EXPECT_EQ(unique[2].tag_name, QStringLiteral("work"));
}

TEST_F(address_book_window_test, deleting_the_shown_entry_empties_the_details) {
  open_book({{1, 111111111, "Anna", {}}, {2, 222222222, "Bob", {}}}, 2);
  choose_entry(0);
  ASSERT_TRUE(window_->details().item());
  const address_book_item_t other = window_->contacts().items()[1];
  window_->delete_contact(other);
  EXPECT_TRUE(window_->details().item());
  // A copy is needed: delete_contact takes a reference and empties the details, which hold this
  // very item.
  const address_book_item_t shown = *window_->details().item();
  window_->delete_contact(shown);
  EXPECT_FALSE(window_->details().item());
  // Two deletions were sent, first for entry 2 and then for entry 1, so the wait is for the
  // second.
  app::roster_items_packet_t* gone = wait_request(app::req_delete_multiple_roster_items, 2);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->roster_id, 4u);
  EXPECT_EQ(gone->item_ids, std::vector<std::uint64_t>{1});

  // An edit started before the deletion's refresh keeps its lock.
  choose_entry(1);
  ASSERT_TRUE(window_->details().item());
  window_->details().toggle_edit();
  ASSERT_TRUE(window_->edit_lock());
  const std::size_t pages = count_of(app::req_get_roster_items);
  advance(address_book_window_t::refresh_delay_us);
  EXPECT_NE(wait_request(app::req_get_roster_items, pages + 1), nullptr);
  // The deletion's refresh does fetch the page, but it must not release a lock it did not set.
  // Only the refresh that follows a finished edit does that.
  EXPECT_TRUE(window_->edit_lock());
  EXPECT_TRUE(window_->details().edit_mode());
}

TEST_F(address_book_window_test, the_delete_key_asks_before_the_chosen_entry_goes) {
  open_book({{1, 111111111, "Anna", {}}, {2, 222222222, "Bob", {}}}, 2);
  choose_entry(1);
  contact_list_t& list = window_->contacts();
  // The key goes straight to each view, whether or not it is the one shown. The casts give both
  // pointers the one type the list in braces needs.
  for (QWidget* view : {static_cast<QWidget*>(list.table()->table()),
                        static_cast<QWidget*>(list.tiles()->view())}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    ASSERT_NE(list.question(), nullptr);
    EXPECT_EQ(list.question()->text(), "Are you sure you want to delete contact \"Bob\"?");
    list.question()->reject();
    // The box goes away through the event loop and not inside reject, so the next question has to
    // wait until this one is gone.
    ASSERT_TRUE(testing::run_events_until([&] { return list.question() == nullptr; }));
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(list.table()->table(), &press);
  ASSERT_NE(list.question(), nullptr);
  // The button is found by its role, so the test does not depend on the wording of its label.
  for (QAbstractButton* button : list.question()->buttons())
    if (list.question()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
  app::roster_items_packet_t* gone = wait_request(app::req_delete_multiple_roster_items, 1);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->item_ids, std::vector<std::uint64_t>{2});
}

TEST_F(address_book_window_test, choosing_another_book_asks_for_its_first_page) {
  open_book(entries(10), 30);
  contact_list_t& list = window_->contacts();
  const std::size_t paged = count_of(app::req_get_roster_items);
  list.page_last();
  // Pages are counted from zero here, unlike in the label: 30 entries make three pages and the
  // last is number 2.
  ASSERT_EQ(list.current_page(), 2u);
  ASSERT_NE(wait_request(app::req_get_roster_items, paged + 1), nullptr);
  const std::size_t before = count_of(app::req_get_roster_items);
  // The list stands at offset 20 at this point. The page has to go back to zero before the request
  // is made, or book 9 would be asked for its third page.
  choose_book(1);
  app::roster_items_packet_t* asked = wait_request(app::req_get_roster_items, before + 1);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->roster_id, 9u);
  EXPECT_EQ(asked->query.offset, 0u);
  EXPECT_EQ(list.current_page(), 0u);
}

TEST_F(address_book_window_test, table_sorts_names_without_case_and_tiles_keep_the_order) {
  open_book({{1, 111111111, "bob", {}}, {2, 222222222, "Anna", {}}, {3, 333333333, "Carl", {}}}, 3);
  contact_list_t& list = window_->contacts();
  list.switch_view_mode(contact_list_t::list);
  std::vector<QString> names;
  for (const address_book_item_t& item : list.active()->items()) names.push_back(item.name());
  // A plain comparison of characters would put capitals first and give "Anna", "Carl", "bob".
  EXPECT_EQ(names, (std::vector<QString>{"Anna", "bob", "Carl"}));
  list.switch_view_mode(contact_list_t::big_tiles);
  names.clear();
  for (const address_book_item_t& item : list.active()->items()) names.push_back(item.name());
  EXPECT_EQ(names, (std::vector<QString>{"bob", "Anna", "Carl"}));
  // Small tiles are the same presentation with smaller tiles.
  contact_presentation_t* tiles = list.active();
  list.switch_view_mode(contact_list_t::small_tiles);
  // The same object must serve both tile sizes; only its size setting differs.
  EXPECT_EQ(list.active(), tiles);
  EXPECT_TRUE(list.tiles()->show_small_tiles());
}

// The places a test driving the real program clicks at: the middle of the
// entry shown at that index, in the sorted table as in the tiles.
TEST_F(address_book_window_test, each_shown_entry_has_its_place_in_the_window) {
  open_book({{1, 111111111, "bob", {}}, {2, 222222222, "Anna", {}}}, 2);
  contact_list_t& list = window_->contacts();
  for (const int mode : {contact_list_t::list, contact_list_t::big_tiles}) {
    list.switch_view_mode(mode);
    QAbstractItemView* view = mode == contact_list_t::list
                                  ? static_cast<QAbstractItemView*>(list.table()->table())
                                  : list.tiles()->view();
    ASSERT_TRUE(testing::run_events_until([&] { return view->isVisible(); })) << mode;
    const std::vector<address_book_item_t> shown = list.active()->items();
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::optional<QPoint> at = list.active()->item_center(i);
      ASSERT_TRUE(at) << mode << " " << i;
      EXPECT_TRUE(window_->rect().contains(*at)) << mode << " " << i;
      // The round trip: the centre is given in the window's coordinates, so it is mapped into the
      // viewport before the view is asked which row lies there.
      const QModelIndex hit = view->indexAt(view->viewport()->mapFrom(window_.get(), *at));
      EXPECT_EQ(hit.row(), static_cast<int>(i)) << mode;
    }
    // An index one past the last entry gives no place at all rather than a made-up point.
    EXPECT_FALSE(list.active()->item_center(shown.size())) << mode;
  }
}

TEST_F(address_book_window_test, favourite_mark_follows_the_button_and_changes_from_elsewhere) {
  std::set<std::uint32_t> favourites;
  std::function<void()> changed;
  int unwatched = 0;
  // The set above plays the part of the favourites store. The window sees it only through these
  // hooks, which are therefore assigned before open_book builds the window.
  hooks_.is_favorite = [&](const address_data_t& item) {
    return favourites.count(item.client_id()) != 0;
  };
  hooks_.set_favorite = [&](const address_data_t& item, bool on) {
    if (on) {
      favourites.insert(item.client_id());
    } else {
      favourites.erase(item.client_id());
    }
  };
  hooks_.watch_favorites = [&](std::function<void()> call) {
    changed = std::move(call);
    // The number identifies this watch. The window has to hand the same one back when it goes, and
    // since unwatched starts at 0, a 7 can only come from that call.
    return 7;
  };
  hooks_.unwatch_favorites = [&](int id) { unwatched = id; };
  open_book({{1, 111111111, "Anna", {}}}, 1);
  choose_entry(0);
  contact_details_t& details = window_->details();
  EXPECT_FALSE(details.favourite_button()->isChecked());
  details.favourite_button()->click();
  EXPECT_EQ(favourites, std::set<std::uint32_t>{111111111});
  EXPECT_TRUE(details.favourite_button()->isChecked());
  // A tile's menu took the mark away.
  favourites.clear();
  ASSERT_TRUE(changed);
  // Emptying the set alone does not reach the button; the mark is read again when the watcher is
  // called.
  changed();
  EXPECT_FALSE(details.favourite_button()->isChecked());
  // Destroyed here and not with the fixture, so that the result can be checked and the hook runs
  // while the locals it refers to still exist.
  window_.reset();
  EXPECT_EQ(unwatched, 7);
}

TEST_F(address_book_window_test, a_drag_carries_one_entry_and_its_link_file) {
  open_book({{1, 111111111, "Anna", {}}, {2, 222222222, "Bob", {}}}, 2);
  contact_list_t& list = window_->contacts();
  struct row_t {
    const char* name;
    std::function<QMimeData*()> drag;
  };
  const row_t rows[] = {
      {"table",
       [&] {
         list.switch_view_mode(contact_list_t::list);
         contacts_table_model_t& model = list.table()->model();
         // Two entries are offered, but the drag must carry the id and the file of one. Which of
         // them it is stays open, so the check below takes either id.
         return model.mimeData({model.index(1, 0), model.index(0, 0)});
       }},
      {"tiles",
       [&] {
         list.switch_view_mode(contact_list_t::big_tiles);
         QAbstractItemModel& model = *list.tiles()->view()->model();
         return model.mimeData({model.index(0, 0), model.index(1, 0)});
       }},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // mimeData hands over a new object that the caller owns.
    std::unique_ptr<QMimeData> mime(row.drag());
    ASSERT_NE(mime, nullptr);
    const QByteArray id = mime->data(QString::fromLatin1(address_book_item_mime));
    EXPECT_TRUE(id == "1" || id == "2") << id.toStdString();
    ASSERT_EQ(mime->urls().size(), 1);
    const QFileInfo file(mime->urls().front().toLocalFile());
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.suffix(), QStringLiteral("korvaneid"));
    // Written where only this user can read it.
    EXPECT_FALSE(file.absolutePath().startsWith(recordings_.path()));
    // It is the folder's permissions that are checked, not the file's: neither the group nor
    // others may read it.
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
  }
}

TEST_F(address_book_window_test, deleting_a_recording_removes_only_its_regular_file) {
  make_recording(QStringLiteral("2026-12-01 Anna (123456789) a.korvane"));
  make_recording(QStringLiteral("2026-12-02 Anna (123456789) b.korvane"));
  open_book({{1, 123456789, "Anna", {}}}, 1);
  contact_details_t& details = window_->details();
  ASSERT_TRUE(testing::run_events_until([&] { return details.session_files().size() == 2; }));
  choose_entry(0);
  ASSERT_EQ(details.matching_files().size(), 2u);
  // Asks for the deletion and then clicks either the destructive button or, when remove is false,
  // the first button that is not destructive. It returns right after the click, as the box may be
  // closing by then.
  const auto answer = [&](int index, bool remove) {
    details.delete_recording(index);
    QMessageBox* question = details.question();
    ASSERT_NE(question, nullptr);
    for (QAbstractButton* button : question->buttons()) {
      if ((question->buttonRole(button) == QMessageBox::DestructiveRole) == remove) {
        button->click();
        return;
      }
    }
  };
  // Copied, since the list of matching files is filled again after the deletion.
  const QString first = details.matching_files()[0].path;
  answer(0, false);
  EXPECT_TRUE(QFile::exists(first));
  answer(0, true);
  EXPECT_FALSE(QFile::exists(first));
  // The folder is scanned again after a deletion.
  ASSERT_TRUE(testing::run_events_until(
      [&] { return details.scanner().scans_started() == 2 && !details.scanner().scanning(); }));
  // The scan count reached only 2, so the refused deletion started no scan; the one after the real
  // deletion left a single file.
  ASSERT_EQ(details.matching_files().size(), 1u);

  // A link put in the place of the listed file stays, and so does its target.
  const QString second = details.matching_files()[0].path;
  const QString elsewhere = recordings_.filePath(QStringLiteral("elsewhere.txt"));
  // No scan runs between this and the deletion below, so the details still list the old path as a
  // recording. The file there must be judged when it is deleted, not by what the scan once found.
  ASSERT_TRUE(QFile::rename(second, elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, second));
  answer(0, true);
  EXPECT_TRUE(QFileInfo(second).isSymLink());
  EXPECT_TRUE(QFile::exists(elsewhere));
}

TEST_F(address_book_window_test, entries_dropped_on_a_book_move_or_copy_and_on_a_tag_are_tagged) {
  open_book({{1, 111111111, "Anna", {}}, {2, 222222222, "Bob", {}}}, 2);
  send_tags({"work"});
  books_tags_list_t& books = window_->books();
  const QModelIndex home = books.model().index(1, 0, books.model().books_group());
  const QModelIndex work = books.model().index(0, 0, books.model().tags_group());
  // Builds what a drag from the list carries, the entry's id as decimal text, and drops it on an
  // outline row. The drop is expected to be accepted in every case here, even for an id that leads
  // to no request.
  const auto drop = [&](const char* id, const QModelIndex& target, bool copy) {
    QMimeData mime;
    mime.setData(QString::fromLatin1(address_book_item_mime), QByteArray(id));
    EXPECT_TRUE(books.accept_drop(mime, target, copy));
  };
  const std::size_t adds = count_of(app::req_add_multiple_roster_items);
  const std::size_t deletions = count_of(app::req_delete_multiple_roster_items);

  // A move is two requests: the entry is added to book 9 and then deleted by its id from book 4. A
  // copy sends only the first.
  drop("1", home, false);
  app::roster_items_packet_t* moved = wait_request(app::req_add_multiple_roster_items, adds + 1);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->roster_id, 9u);
  ASSERT_EQ(moved->items.size(), 1u);
  EXPECT_EQ(moved->items.front().client_id, 111111111u);
  EXPECT_EQ(moved->items.front().name, "Anna");
  app::roster_items_packet_t* left =
      wait_request(app::req_delete_multiple_roster_items, deletions + 1);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->roster_id, 4u);
  EXPECT_EQ(left->item_ids, std::vector<std::uint64_t>{1});

  // A copy: the source keeps its entry.
  drop("2", home, true);
  app::roster_items_packet_t* copied = wait_request(app::req_add_multiple_roster_items, adds + 2);
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->items.size(), 1u);
  EXPECT_EQ(copied->items.front().client_id, 222222222u);

  // An entry no longer loaded: nothing goes out.
  drop("77", home, false);
  drop("77", home, true);
  drop("2", work, false);
  app::roster_items_packet_t* tagged = wait_request(app::req_tag_multiple_roster_items);
  // Waiting for this last request also gives the two drops of entry 77 time to show any request of
  // their own, so the counts below can be compared at once.
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->roster_id, 4u);
  EXPECT_EQ(tagged->tags, std::vector<base::string_t>{"work"});
  EXPECT_EQ(count_of(app::req_add_multiple_roster_items), adds + 2);
  EXPECT_EQ(count_of(app::req_delete_multiple_roster_items), deletions + 1);
}

TEST_F(address_book_window_test, a_failed_operation_shows_the_services_error) {
  open_book({}, 0);
  // The test never asked for a book to be added. A failed reply is enough on its own to bring up
  // the message.
  app::roster_reply_packet_t failed(app::req_add_roster);
  failed.result = result_t::from_result_code(result_invalid_argument);
  ASSERT_TRUE(service_->send(failed));
  ASSERT_TRUE(testing::run_events_until([&] { return window_->message() != nullptr; }));
  QMessageBox* box = window_->message();
  EXPECT_EQ(box->text(), ui_text(texts_, "tq.global.error"));
  // The main text is the general one; the reason from the reply stands in the informative text, so
  // it must not be empty.
  EXPECT_FALSE(box->informativeText().isEmpty());
  ASSERT_EQ(box->buttons().size(), 1);
  box->buttons().front()->click();
  // The window holds the box by a guarded pointer, which turns null once the box is deleted. That
  // happens in the event loop, hence the wait.
  EXPECT_TRUE(testing::run_events_until([&] { return window_->message() == nullptr; }));
}

}  // namespace
}  // namespace ui
