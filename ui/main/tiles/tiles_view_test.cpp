// The tiles view with real widgets over the speed-dial model of a real
// frontend linked to a scripted service.
#include "ui/main/tiles/tiles_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "ui/main/addressbook/link_file.h"
#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

// The fixture's hooks write into plain lists, so a test acts on the view and then compares what
// reached the outside. Tests put their peers into the roster or the discovery hosts before they
// call make_view, whose refresh then finds them.
class tiles_view_test : public testing::speed_dial_fixture_t {
 protected:
  // Builds model and view together and returns the shown view. The hooks not set here, such as the
  // chat history and the address books, stay empty on purpose: tests rely on their entries being
  // disabled.
  tiles_view_t& make_view() {
    make();
    tiles_view_t::hooks_t hooks;
    hooks.connect = [this](const QString& address, int type) {
      connects_.emplace_back(address, type);
    };
    // Does nothing when called; its presence alone is what enables the tunnel entry.
    hooks.open_tunnels = [](const address_data_t&) {};
    hooks.show_address = [this](const QString& address) { shown_.push_back(address); };
    hooks.connect_new_tab = [this](const QString& address, int type) {
      // Goes to the same list as a plain connect, told apart by the prefix, so one comparison
      // covers both the order and the kind of the calls.
      connects_.emplace_back("new tab " + address, type);
    };
    hooks.copy_text = [this](const QString& text) { copied_.push_back(text); };
    view_ = std::make_unique<tiles_view_t>(texts_, frontend_->provider(), *model_, hooks);
    // A fixed size with room for tiles, then shown: isVisible() is true only when the parents are
    // visible too, so the checks on headers and lists need a shown window.
    view_->resize(900, 700);
    view_->show();
    view_->refresh();
    return *view_;
  }
  // The view holds references to the model and the provider, so it has to go before the base
  // fixture takes those down.
  void TearDown() override {
    view_.reset();
    speed_dial_fixture_t::TearDown();
  }
  // Passed to the view by reference, so it is declared before the view and outlives it.
  testing::table_texts_t texts_;
  std::unique_ptr<tiles_view_t> view_;
  std::vector<std::pair<QString, int>> connects_;
  // One element per report, newest last; an empty string in it means that the selection was
  // cleared.
  QStringList shown_;
  QStringList copied_;
};

TEST_F(tiles_view_test, empty_groups_are_hidden_with_their_button_disabled) {
  // One recent peer and no others: the history group has one row, while favourites and discovered
  // start empty.
  frontend_->local_roster().record_connection("111222333", 111222333);
  tiles_view_t& view = make_view();
  using g = tiles_view_t;
  EXPECT_FALSE(view.group_button(g::favorites).isEnabled());
  EXPECT_FALSE(view.group_header(g::favorites).isVisible());
  EXPECT_TRUE(view.group_button(g::history).isEnabled());
  EXPECT_TRUE(view.group_header(g::history).isVisible());
  EXPECT_EQ(view.group_view(g::history).model()->rowCount(), 1);
  EXPECT_FALSE(view.group_view(g::discovered).isVisible());

  // Favourite from the menu: the peer shows in both groups.
  view.prepare_menu(g::history, 0);
  // Acts on the peer that prepare_menu set just before; without that call the entry would have no
  // row to work on.
  view.menu_entry(g::entry_favorite).trigger();
  EXPECT_TRUE(view.group_header(g::favorites).isVisible());
  EXPECT_EQ(view.group_view(g::favorites).model()->rowCount(), 1);
  // A discovery change reaches the view through the update notice.
  frontend_->discovery_hosts().add_host(host(777888999, "lan"));
  // The view itself is not refreshed here. The model takes in the new host and then tells its
  // listeners, and the wait below covers the time until the view has followed.
  model_->fetch();
  model_->notify();
  ASSERT_TRUE(pump_until([&] { return view.group_button(g::discovered).isEnabled(); }));
}

TEST_F(tiles_view_test, the_menu_follows_the_peer_and_the_switches) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  // The two hosts differ in the last argument, and the VPN entry follows it: off for the host with
  // 1, on for the one with 4.
  frontend_->discovery_hosts().add_host(host(700000001, "win", 1));
  frontend_->discovery_hosts().add_host(host(700000002, "mac", 4));
  // Switched off for the whole table below, so the files entry must be disabled for recent and
  // discovered peers alike.
  frontend_->provider()->set(config::config_location_user, "tq.features.file_manager", "0");
  tiles_view_t& view = make_view();
  using g = tiles_view_t;
  // One right-click and what it should allow. recent_entries stands for favourite, rename and
  // remove together, which the test expects on for the recent peer and off for discovered ones.
  struct case_t {
    g::group_t group;
    int row;
    bool recent_entries, vpn;
  };
  // For example, the last case is the discovered host "mac": VPN is on, but favourite, rename and
  // remove are off because it is not in the history.
  for (const case_t& c : {case_t{g::history, 0, true, true}, case_t{g::discovered, 0, false, false},
                          case_t{g::discovered, 1, false, true}}) {
    view.prepare_menu(c.group, c.row);
    EXPECT_TRUE(view.menu_entry(g::entry_connect).isEnabled());
    EXPECT_FALSE(view.menu_entry(g::entry_files).isEnabled());
    EXPECT_TRUE(view.menu_entry(g::entry_tunnel).isEnabled());
    EXPECT_EQ(view.menu_entry(g::entry_vpn).isEnabled(), c.vpn) << c.row;
    for (auto entry : {g::entry_favorite, g::entry_rename, g::entry_remove})
      EXPECT_EQ(view.menu_entry(entry).isEnabled(), c.recent_entries) << entry;
    // No hook, no entry.
    EXPECT_FALSE(view.menu_entry(g::entry_address_book).isEnabled());
    EXPECT_FALSE(view.menu_entry(g::entry_chat_history).isEnabled());
  }
  frontend_->provider()->set(config::config_location_user, "tq.features.file_manager", "1");
  // Prepared again after the switch was changed, since the entries are set for a right-click and
  // not while the menu rests.
  view.prepare_menu(g::discovered, 1);
  EXPECT_TRUE(view.menu_entry(g::entry_files).isEnabled());
  view.menu_entry(g::entry_vpn).trigger();
  // Exactly one connection: preparing the menus above must not have connected to anything.
  ASSERT_EQ(connects_.size(), 1u);
  EXPECT_EQ(connects_[0].second, session_type_vpn);
  // Removal of a discovered machine is refused even when triggered.
  view.menu_entry(g::entry_remove).trigger();
  // Both hosts are still listed, so the trigger changed nothing.
  EXPECT_EQ(view.group_view(g::discovered).model()->rowCount(), 2);
}

// Sets up its own hooks instead of using make_view, because it needs the two groups of hooks that
// the fixture leaves out.
TEST_F(tiles_view_test, chat_history_and_address_book_entries_reach_their_hooks) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  frontend_->discovery_hosts().add_host(host(700000001, "lan"));
  make();
  std::vector<std::uint32_t> histories;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> added;
  // The ids differ from the positions in the list, so a view that passed on the index instead of
  // the id would be noticed.
  std::vector<std::pair<std::uint64_t, QString>> books = {{4, "Work"}, {9, "Home"}};
  tiles_view_t::hooks_t hooks;
  // Just the recent peer has a log; the discovered host 700000001 must find its entry disabled
  // although the hook for opening is set.
  hooks.has_chat_history = [](std::uint32_t id) { return id == 111222333; };
  hooks.open_chat_history = [&](const address_data_t& item) {
    histories.push_back(item.client_id());
  };
  // Captures the list by reference, so emptying it further down changes what the view is told at
  // the next prepare_menu.
  hooks.address_books = [&] { return books; };
  hooks.add_to_address_book = [&](const address_data_t& item, std::uint64_t book) {
    added.emplace_back(item.client_id(), book);
  };
  view_ = std::make_unique<tiles_view_t>(texts_, frontend_->provider(), *model_, hooks);
  view_->refresh();
  tiles_view_t& view = *view_;
  using g = tiles_view_t;

  // Only a peer with a chat log has the entry.
  view.prepare_menu(g::discovered, 0);
  EXPECT_FALSE(view.menu_entry(g::entry_chat_history).isEnabled());
  view.menu_entry(g::entry_chat_history).trigger();
  EXPECT_TRUE(histories.empty());
  view.prepare_menu(g::history, 0);
  ASSERT_TRUE(view.menu_entry(g::entry_chat_history).isEnabled());
  view.menu_entry(g::entry_chat_history).trigger();
  EXPECT_EQ(histories, std::vector<std::uint32_t>{111222333});

  // One submenu entry per book; the chosen one gets the peer, discovered
  // machines too.
  ASSERT_TRUE(view.menu_entry(g::entry_address_book).isEnabled());
  EXPECT_EQ(view.menu_entry(g::entry_address_book).menu(), &view.address_book_menu());
  ASSERT_EQ(view.address_book_menu().actions().size(), 2);
  EXPECT_EQ(view.address_book_menu().actions()[1]->text(), "Home");
  // Position 1 is "Home" with id 9, and the clicked peer is still the recent one, which gives the
  // pair {111222333, 9}.
  view.address_book_menu().actions()[1]->trigger();
  // Moves the clicked peer to the discovered host; position 0 is "Work" with id 4, hence
  // {700000001, 4}.
  view.prepare_menu(g::discovered, 0);
  view.address_book_menu().actions()[0]->trigger();
  EXPECT_EQ(added,
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{111222333, 9}, {700000001, 4}}));
  // No book (none allowed or none known): the entry is disabled.
  books.clear();
  // The submenu is filled anew for each right-click, so the books of the earlier one must be gone
  // as well.
  view.prepare_menu(g::history, 0);
  EXPECT_FALSE(view.menu_entry(g::entry_address_book).isEnabled());
  EXPECT_TRUE(view.address_book_menu().isEmpty());
}

TEST_F(tiles_view_test, modes_are_stored_and_a_double_click_connects) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  // Out of range: the modes run from 0 to 2, with mode_count at 3. It is stored before the view is
  // made, which reads it at the start.
  frontend_->provider()->set(config::config_location_user, tiles_view_t::key_mode, "7");
  tiles_view_t& view = make_view();
  // An unknown stored mode is the first.
  EXPECT_EQ(view.mode(), tiles_view_t::big_tiles);
  view.mode_button(tiles_view_t::list_rows).click();
  EXPECT_EQ(view.mode(), tiles_view_t::list_rows);
  base::string_t stored;
  ASSERT_TRUE(frontend_->provider()->get(tiles_view_t::key_mode, stored));
  // The mode is stored as its number: list_rows is the third enumerator, so 2. Reordering the enum
  // would change the meaning of settings already stored.
  EXPECT_STREQ(stored.c_str(), "2");
  QListView& list = view.group_view(tiles_view_t::history);
  // Rows use the list mode, while the tile modes share the icon mode and differ in other ways.
  EXPECT_EQ(list.viewMode(), QListView::ListMode);
  view.mode_button(tiles_view_t::small_tiles).click();
  EXPECT_EQ(list.viewMode(), QListView::IconMode);

  // The tile's rectangle is only meaningful once the list is shown and laid out, so events run
  // first.
  ASSERT_TRUE(testing::run_events_until([&] { return list.isVisible(); }));
  QApplication::processEvents();
  const QRect tile = list.visualRect(list.model()->index(0, 0));
  ASSERT_TRUE(tile.isValid());
  // A real double-click: its first click, then the double-click event.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, tile.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, tile.center());
  // One connection and not two: the single click that opens the double-click selects the tile but
  // must not connect.
  ASSERT_EQ(connects_.size(), 1u);
  EXPECT_EQ(connects_[0].first, "111222333");
  EXPECT_EQ(connects_[0].second, session_type_desktop);
}

TEST_F(tiles_view_test, the_selected_peer_stands_in_the_address_field_and_focus_selects_one) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  frontend_->local_roster().record_connection("444555666", 444555666);
  tiles_view_t& view = make_view();
  QListView& recent = view.group_view(tiles_view_t::history);
  ASSERT_EQ(recent.model()->rowCount(), 2);
  // Gaining the keyboard with nothing selected selects the first peer.
  recent.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testing::run_events_until([&] { return !shown_.isEmpty(); }));
  // Read from the model through the tooltip, which carries the address, so the test does not
  // depend on which of the two peers is listed first.
  const QString first = recent.model()->index(0, 0).data(Qt::ToolTipRole).toString();
  EXPECT_EQ(shown_.back(), first);
  EXPECT_TRUE(recent.selectionModel()->isSelected(recent.model()->index(0, 0)));
  // Another peer: its address; none: an empty field.
  recent.selectionModel()->select(recent.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(shown_.back(), recent.model()->index(1, 0).data(Qt::ToolTipRole).toString());
  EXPECT_NE(shown_.back(), first);
  recent.clearSelection();
  EXPECT_EQ(shown_.back(), QString());
}

TEST_F(tiles_view_test, the_menu_connects_in_a_new_tab_and_copies_the_address) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  frontend_->provider()->set(config::config_location_user, "tq.features.file_manager", "0");
  tiles_view_t& view = make_view();
  view.prepare_menu(tiles_view_t::history, 0);
  // Each new-tab entry sits under its own; the file manager's stays usable
  // in a new tab while its own entry is off.
  EXPECT_FALSE(view.menu_entry(tiles_view_t::entry_files).isEnabled());
  EXPECT_TRUE(view.menu_entry(tiles_view_t::entry_files_new_tab).isEnabled());
  // The test's texts leave the ids readable, so the label shows how it is put together: the
  // entry's own text, then the new-tab text in brackets.
  EXPECT_EQ(view.menu_entry(tiles_view_t::entry_connect_new_tab).text(),
            QStringLiteral("tq.connect.sd.tile.connect (tq.menu.new_tab)"));
  view.menu_entry(tiles_view_t::entry_connect_new_tab).trigger();
  view.menu_entry(tiles_view_t::entry_files_new_tab).trigger();
  view.menu_entry(tiles_view_t::entry_copy).trigger();
  // In the order of the triggers, with the session type of each entry; copying the address adds no
  // connection.
  EXPECT_EQ(connects_,
            (std::vector<std::pair<QString, int>>{{"new tab 111222333", session_type_desktop},
                                                  {"new tab 111222333", session_type_files}}));
  EXPECT_EQ(copied_, QStringList{"111222333"});
}

TEST_F(tiles_view_test, a_rename_from_the_menu_is_stored_cleaned) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  tiles_view_t& view = make_view();
  QListView& list = view.group_view(tiles_view_t::history);
  ASSERT_TRUE(testing::run_events_until([&] { return list.isVisible(); }));
  view.prepare_menu(tiles_view_t::history, 0);
  view.menu_entry(tiles_view_t::entry_rename).trigger();
  // The rename opens the list's in-place editor, which is found here as its child.
  auto* editor = list.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The semicolon and the outer spaces are dropped and the inner space stays, so " Desk; home "
  // becomes "Desk home".
  editor->setText(" Desk; home ");
  // Return commits the editor; the new name is then awaited in the model's groups and not just in
  // the list, which shows that it was stored.
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(testing::run_events_until([&] {
    return !model_->groups().history.empty() && model_->groups().history[0]->name() == "Desk home";
  }));
}

TEST_F(tiles_view_test, a_drag_writes_one_link_file_in_a_private_folder) {
  frontend_->local_roster().record_connection("111222333", 111222333);
  tiles_view_t& view = make_view();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(view.drag_folder()).constData(), &info), 0);
  // The mask leaves the permission bits without the file type; 0700 lets the owner alone list or
  // enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  QAbstractItemModel& model = *view.group_view(tiles_view_t::history).model();
  // mimeData hands its result to the caller, so the test has to own and delete it.
  std::unique_ptr<QMimeData> mime(model.mimeData({model.index(0, 0)}));
  ASSERT_NE(mime, nullptr);
  ASSERT_EQ(mime->urls().size(), 1);
  const QString path = mime->urls()[0].toLocalFile();
  EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(view.drag_folder()).absolutePath());
  EXPECT_EQ(QDir(view.drag_folder()).entryList(QDir::Files).size(), 1);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Parsed back from disk, which proves that the file was complete before its URL was offered.
  const auto link = parse_link_file(file.readAll().toStdString());
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->client_id, 111222333u);
}

}  // namespace
}  // namespace ui
