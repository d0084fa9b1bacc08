/*
 * Drives session_toolbar_t together with its base lazy_toolbar_t, the status cell,
 * truncated_remote_user() and channel_list_t. make() gives a toolbar whose switches function reads
 * the fixture's own switches_, so a test can flip a switch after construction and set the items
 * again. Most checks compare shown_items() or the state of a button and its action; some send real
 * mouse clicks and look at what the hooks recorded. Where a result depends on layout or on a
 * popup, the test runs events until it appears.
 */
#include "ui/session/toolbar/session_toolbar.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "ui/session/panel/session_panel.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::toolbar_switches_t;

// The toolbar keeps a reference to texts_ and a function that reads switches_ through the fixture.
// toolbar_ is declared last and so destroyed first, while the members it uses still exist.
class session_toolbar_test : public ::testing::Test {
 protected:
  ui::session_toolbar_t& make(toolbar_switches_t switches) {
    switches_ = switches;
    // The new toolbar is built before the old one is destroyed. A reference from an earlier make()
    // is no longer valid after this assignment.
    toolbar_ =
        std::make_unique<ui::session_toolbar_t>(texts_, numbers_, [this] { return switches_; });
    return *toolbar_;
  }
  ui::testing::table_texts_t texts_{{{"tq.chat.tooltip", "Chat"},
                                     {"tq.menu.whiteboard.tooltip", "Whiteboard"},
                                     {"tq.main_bar.start_recording", "Start recording"},
                                     {"tq.main_bar.stop_recording", "Stop recording"}}};
  ui::toolbar_numbers_t numbers_;
  toolbar_switches_t switches_;
  std::unique_ptr<ui::session_toolbar_t> toolbar_;
};

// The values are positional, in the order of the fields of toolbar_switches_t. Going by the row
// names below, the first is connect and the second the address book.
const toolbar_switches_t all_on{true, true, true, true, true};

TEST_F(session_toolbar_test, item_sets_follow_the_content_and_the_switches) {
  // The expected lists fix the order as well as the choice of items. They also show switches that
  // act together: the address book is missing both when its own switch is off and when connect is
  // off. Content matters too, since playback without connect keeps "SessionInfo" while the remote
  // screen loses it.
  struct {
    const char* name;
    int setup;
    toolbar_switches_t switches;
    QStringList expected;
  } rows[] = {
      {"screen, all on", 0, all_on, ui::toolbar_default_items()},
      {"dialog, all on",
       1,
       all_on,
       {"AddressBookButton", "RelayConnectionState", "SessionInfo", "NSToolbarFlexibleSpaceItem",
        "NewTabButton", "HamburgerButton"}},
      {"side view, all on",
       2,
       all_on,
       {"AddressBookButton", "RelayConnectionState", "SessionInfo", "Channels", "ChatButton",
        "ActionsButton", "NSToolbarFlexibleSpaceItem", "accountButton", "NewTabButton",
        "HamburgerButton"}},
      {"playback, all on",
       4,
       all_on,
       {"AddressBookButton", "RelayConnectionState", "SessionInfo", "DisplayButton",
        "NSToolbarFlexibleSpaceItem", "accountButton", "NewTabButton", "HamburgerButton"}},
      {"screen without connect",
       0,
       {false, true, true, true, true},
       {"SessionRecordingButton", "NSToolbarFlexibleSpaceItem", "accountButton", "NewTabButton",
        "HamburgerButton"}},
      {"screen, book without connect",
       0,
       {false, true, false, false, false},
       {"NSToolbarFlexibleSpaceItem", "NewTabButton"}},
      {"screen without book",
       0,
       {true, false, false, false, false},
       {"RelayConnectionState", "SessionInfo", "Channels", "DisplayButton", "ChatButton",
        "ActionsButton", "KeyboardButton", "PermissionsButton", "WhiteboardButton",
        "NSToolbarFlexibleSpaceItem", "NewTabButton"}},
      {"playback without connect",
       4,
       {false, false, false, false, false},
       {"SessionInfo", "DisplayButton", "NSToolbarFlexibleSpaceItem", "NewTabButton"}},
      {"unknown setup", 3, all_on, {}},
  };
  for (const auto& row : rows) {
    // A new toolbar for each row, so that items from the row before cannot make up for missing
    // ones.
    ui::session_toolbar_t& toolbar = make(row.switches);
    toolbar.update_items_for_setup(row.setup);
    EXPECT_EQ(toolbar.shown_items(), row.expected) << row.name;
    // The number is recorded even for setup 3, which shows no items.
    EXPECT_EQ(toolbar.recent_setup(), row.setup);
    // The indicators are hidden for the dialog and for playback only; the unknown setup 3 still
    // reports them as shown.
    EXPECT_EQ(toolbar.status_cell().indicators_shown(), row.setup != 1 && row.setup != 4)
        << row.name;
  }
}

TEST_F(session_toolbar_test, the_switches_are_read_each_time_the_items_are_set) {
  ui::session_toolbar_t& toolbar = make(all_on);
  toolbar.update_items_for_setup(0);
  EXPECT_TRUE(toolbar.shown_items().contains("accountButton"));
  // Changes the fixture's copy, which the toolbar's function reads at the next update. all_on
  // itself stays as it is for the other tests.
  switches_.account = false;
  toolbar.update_items_for_setup(0);
  EXPECT_FALSE(toolbar.shown_items().contains("accountButton"));
  // An item that is switched off stays in the table with the value false, whereas an unknown setup
  // has no entries. Callers can therefore tell "hidden" from "not known".
  EXPECT_TRUE(toolbar.visible_items_for(0).count("accountButton"));
  EXPECT_FALSE(toolbar.visible_items_for(0).at("accountButton"));
  EXPECT_TRUE(toolbar.visible_items_for(7).empty());
}

TEST_F(session_toolbar_test, two_toolbars_made_with_one_identifier_get_distinct_names) {
  ui::lazy_toolbar_t first("main", "lazy_toolbar_t", numbers_);
  ui::lazy_toolbar_t second("main", "lazy_toolbar_t", numbers_);
  // The number comes from numbers_, which all three toolbars share. It goes on counting across
  // identifiers and class names, so this one ends in 2 although it is the first of its kind.
  ui::session_toolbar_t& third = make(all_on);
  EXPECT_EQ(first.identifier(), "main_lazy_toolbar_t_0");
  EXPECT_EQ(second.identifier(), "main_lazy_toolbar_t_1");
  EXPECT_EQ(third.identifier(), "session_session_toolbar_t_2");
}

TEST_F(session_toolbar_test, lazy_items_are_appended_removed_and_found_by_identifier) {
  ui::lazy_toolbar_t toolbar("t", "lazy_toolbar_t", numbers_);
  toolbar.define_action("a", new QAction("A"));
  toolbar.define_action("b", new QAction("B"));
  toolbar.append_item("b");
  toolbar.append_flex();
  toolbar.append_item("a");
  // An id that was never defined is skipped without a trace, and removing one that is not there is
  // harmless in the same way.
  toolbar.append_item("unknown");
  EXPECT_EQ(toolbar.shown_items(), (QStringList{"b", "NSToolbarFlexibleSpaceItem", "a"}));
  EXPECT_NE(toolbar.item("a"), nullptr);
  toolbar.remove_item("b");
  toolbar.remove_item("never");
  EXPECT_EQ(toolbar.item("b"), nullptr);
  // Removing takes the item off the toolbar but keeps its definition, which is why
  // set_shown_items() can bring "b" back below.
  EXPECT_NE(toolbar.defined_item("b"), nullptr);
  // Replaces the shown items as a whole, including their order: "a" now stands before "b" and the
  // flexible space is gone.
  toolbar.set_shown_items({"a", "b"});
  EXPECT_EQ(toolbar.shown_items(), (QStringList{"a", "b"}));
  toolbar.remove_all_items();
  EXPECT_TRUE(toolbar.shown_items().isEmpty());
}

TEST_F(session_toolbar_test, keyed_updates_reach_the_status_strip_and_the_buttons) {
  ui::session_toolbar_t& toolbar = make(all_on);
  toolbar.update_object("hasNetworkActivity", true);
  toolbar.update_object("hasDiskActivity", true);
  toolbar.update_object("hasDirectConnection", true);
  toolbar.update_object("hasPrivacyMode", true);
  toolbar.update_object("hasSessionRecordingActivity", true);
  toolbar.update_object("remoteUser", QString("Ada"));
  // An unknown key must be ignored; the checks after it see the values set before.
  toolbar.update_object("no such key", true);
  const ui::status_cell_t& cell = toolbar.status_cell();
  EXPECT_TRUE(cell.network_activity() && cell.disk_activity() && cell.direct_connection());
  EXPECT_TRUE(cell.privacy() && cell.recording());
  EXPECT_EQ(cell.remote_user(), "Ada");
  // The 1 has no meaning, as the key alone marks the files as waiting.
  toolbar.update_object("receivedFiles", 1);
  EXPECT_TRUE(cell.file_waiting());
  toolbar.update_object("fileProgress", 40u);
  EXPECT_EQ(cell.progress_value(), 40);

  ui::session_toolbar_t::hooks_t hooks;
  // The hooks do nothing, but they have to exist: without one the chat button would stay disabled
  // even after the panel reports it as enabled.
  hooks.chat = hooks.whiteboard = hooks.toggle_recording = [] {};
  toolbar.set_hooks(hooks);
  QToolButton& chat = *toolbar.button("ChatButton");
  toolbar.update_object("chatButton", QVariantMap{{"enabled", false}, {"tooltip", "No chat"}});
  EXPECT_FALSE(chat.isEnabled());
  // The action has to follow the button, because the overflow menu shows the action.
  EXPECT_FALSE(toolbar.defined_item("ChatButton")->isEnabled());
  EXPECT_EQ(chat.toolTip(), "No chat");
  // An empty tooltip stands for the default one, so "No chat" gives way to the translated "Chat".
  toolbar.update_object("chatButton", QVariantMap{{"enabled", true}, {"tooltip", ""}});
  EXPECT_TRUE(chat.isEnabled());
  EXPECT_EQ(chat.toolTip(), "Chat");

  QToolButton& board = *toolbar.button("WhiteboardButton");
  // Checked first, to show that switching the feature off also unchecks it. The update carries no
  // tooltip, so the default text must be there afterwards.
  board.setChecked(true);
  toolbar.update_object("whitebordButton", QVariantMap{{"enabled", false}});
  EXPECT_FALSE(board.isChecked());
  EXPECT_EQ(board.toolTip(), "Whiteboard");

  QToolButton& record = *toolbar.button("SessionRecordingButton");
  toolbar.update_object("sessionRecordingButton", QVariantMap{{"enabled", true}, {"active", true}});
  EXPECT_TRUE(record.isChecked());
  // The update gave no tooltip, so the text follows the checked state that the same update has
  // just set.
  EXPECT_EQ(record.toolTip(), "Stop recording");
  // A state without "active" keeps the button as it is; without "enabled" it is off.
  toolbar.update_object("sessionRecordingButton", QVariantMap{});
  EXPECT_TRUE(record.isChecked());
  EXPECT_FALSE(record.isEnabled());
}

TEST_F(session_toolbar_test, long_remote_user_names_are_cut) {
  // 27 characters are the most that stay whole. With 28 the name is cut to 24 plus three dots,
  // which is 27 again.
  EXPECT_EQ(ui::truncated_remote_user(QString(27, 'x')), QString(27, 'x'));
  EXPECT_EQ(ui::truncated_remote_user(QString(28, 'x')), QString(24, 'x') + "...");
  ui::session_toolbar_t& toolbar = make(all_on);
  // Goes through the toolbar to show that the cell receives the cut name and not the full one.
  toolbar.set_remote_user(QString(30, 'y'));
  EXPECT_EQ(toolbar.status_cell().remote_user(), QString(24, 'y') + "...");
}

TEST_F(session_toolbar_test, channel_buttons_follow_the_list_and_the_selection) {
  ui::session_toolbar_t& toolbar = make(all_on);
  std::vector<int> pressed;
  ui::session_toolbar_t::hooks_t hooks;
  hooks.channel_pressed = [&](int index) { pressed.push_back(index); };
  toolbar.set_hooks(hooks);
  toolbar.update_items_for_setup(0);
  // Wide enough that no item goes to the overflow menu.
  toolbar.resize(1800, 40);
  toolbar.show();
  // A single channel offers no choice, so the row stays hidden and no button is made.
  toolbar.show_monitor_buttons({{0, true, "", ""}}, 0);
  EXPECT_FALSE(toolbar.defined_item("Channels")->isVisible());
  EXPECT_TRUE(toolbar.channel_buttons().empty());
  // The last argument is a channel id, so 1 selects the third button, at index 2, and not the one
  // at index 1.
  toolbar.show_monitor_buttons(
      {{ui::channel_file_manager, false, "No files", "F"}, {0, true, "", ""}, {1, true, "", ""}},
      1);
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(toolbar.channel_buttons().size(), 3u);
  EXPECT_TRUE(toolbar.defined_item("Channels")->isVisible());
  // The toolbar shows the widget of a shown action on its next layout.
  EXPECT_TRUE(ui::testing::run_events_until([&] { return toolbar.channels().isVisible(); }));
  EXPECT_FALSE(toolbar.channel_buttons()[0]->isEnabled());
  EXPECT_EQ(toolbar.channel_buttons()[0]->toolTip(), "No files");
  EXPECT_TRUE(toolbar.channel_buttons()[2]->isChecked());
  EXPECT_FALSE(toolbar.channel_buttons()[1]->isChecked());
  // The button at index 1 belongs to channel 0. The hook must receive 1, the position in the list,
  // and not the channel's id.
  QTest::mouseClick(toolbar.channel_buttons()[1], Qt::LeftButton);
  EXPECT_EQ(pressed, std::vector<int>{1});
  EXPECT_TRUE(toolbar.channel_buttons()[1]->isChecked());
  // The group is exclusive, so the press also takes the check from the button selected before.
  EXPECT_FALSE(toolbar.channel_buttons()[2]->isChecked());
}

TEST_F(session_toolbar_test, the_chat_image_shows_unread_messages_unless_the_window_is_focused) {
  ui::session_toolbar_t& toolbar = make(all_on);
  // The four calls build on each other. Unread messages in a focused window leave the plain
  // picture, and the same call leaves the unread picture once it is shown. Only the last call,
  // with nothing unread, resets it.
  toolbar.update_chat_button(true, true);
  EXPECT_EQ(toolbar.chat_image(), "chat");
  toolbar.update_chat_button(true, false);
  EXPECT_EQ(toolbar.chat_image(), "chat_message");
  toolbar.update_chat_button(true, true);
  EXPECT_EQ(toolbar.chat_image(), "chat_message");
  toolbar.update_chat_button(false, false);
  EXPECT_EQ(toolbar.chat_image(), "chat");
}

TEST_F(session_toolbar_test, the_buttons_ask_through_their_hooks) {
  ui::session_toolbar_t& toolbar = make(all_on);
  std::vector<std::string> asked;
  ui::session_toolbar_t::hooks_t hooks;
  hooks.address_book = [&] { asked.push_back("book"); };
  hooks.chat = [&] { asked.push_back("chat"); };
  hooks.new_tab = [&] { asked.push_back("tab"); };
  // The toolbar gets its own copy of the hooks. Those left empty here are what disables the
  // buttons in the list below.
  toolbar.set_hooks(hooks);
  toolbar.update_items_for_setup(0);
  toolbar.show();
  QTest::mouseClick(toolbar.button("AddressBookButton"), Qt::LeftButton);
  QTest::mouseClick(toolbar.button("ChatButton"), Qt::LeftButton);
  QTest::mouseClick(toolbar.button("NewTabButton"), Qt::LeftButton);
  // A button without a hook does nothing, and is disabled so as not to
  // look as if it did; so is a menu button without its menu.
  QTest::mouseClick(toolbar.button("WhiteboardButton"), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<std::string>{"book", "chat", "tab"}));
  for (const char* id : {"WhiteboardButton", "RelayConnectionState", "SessionRecordingButton",
                         "accountButton", "DisplayButton", "ActionsButton", "KeyboardButton",
                         "PermissionsButton", "HamburgerButton"}) {
    EXPECT_FALSE(toolbar.button(id)->isEnabled()) << id;
    EXPECT_FALSE(toolbar.defined_item(id)->isEnabled()) << id;
  }
  for (const char* id : {"AddressBookButton", "ChatButton", "NewTabButton"}) {
    EXPECT_TRUE(toolbar.button(id)->isEnabled()) << id;
  }
  // A feature the panel says is available stays off without a hook, and
  // comes on with one.
  toolbar.update_button("WhiteboardButton", {true, QString(), std::nullopt});
  EXPECT_FALSE(toolbar.button("WhiteboardButton")->isEnabled());
  // Changes only the local set; the button comes on after set_hooks() has passed it over. The
  // panel's "available" from the earlier update is still stored by then.
  hooks.whiteboard = [&] { asked.push_back("board"); };
  toolbar.set_hooks(hooks);
  EXPECT_TRUE(toolbar.button("WhiteboardButton")->isEnabled());
  // Now the hook is there and the panel says no, the reverse of the case above: both have to agree
  // before the button is enabled.
  toolbar.update_button("WhiteboardButton", {false, QString(), std::nullopt});
  EXPECT_FALSE(toolbar.button("WhiteboardButton")->isEnabled());
  // With their menus the menu buttons are enabled.
  QMenu display;
  QMenu hamburger;
  // The menus are declared before this toolbar, so they outlive it. Only the first and the last
  // are given, and the buttons of the null ones must stay disabled.
  ui::session_toolbar_t with_menus(texts_, numbers_, [] { return all_on; },
                                   {&display, nullptr, nullptr, nullptr, &hamburger});
  EXPECT_TRUE(with_menus.button("DisplayButton")->isEnabled());
  EXPECT_TRUE(with_menus.button("HamburgerButton")->isEnabled());
  EXPECT_FALSE(with_menus.button("ActionsButton")->isEnabled());
}

// The order depends on when the file channel is moved, not just on which channels there are. One
// move after all three registrations gives -2, 0, 1; another move before channel 1 is registered
// gives -2, 1, 0. Code that uses the list must not expect ascending ids.
TEST(channel_list, registration_and_refresh_give_the_toolbar_order) {
  ui::channel_list_t before_refresh;
  before_refresh.register_channel(ui::channel_file_manager, "");
  before_refresh.register_channel(0, "");
  before_refresh.register_channel(1, "");
  before_refresh.move_file_channel_first();
  EXPECT_EQ(before_refresh.ids(), (std::vector<std::int32_t>{-2, 0, 1}));

  ui::channel_list_t between;
  between.register_channel(ui::channel_file_manager, "");
  between.register_channel(0, "");
  between.move_file_channel_first();
  between.register_channel(1, "");
  between.move_file_channel_first();
  EXPECT_EQ(between.ids(), (std::vector<std::int32_t>{-2, 1, 0}));

  EXPECT_TRUE(between.register_channel(ui::channel_vpn, "VPN"));
  // The VPN channel goes to the end, behind the display channels.
  EXPECT_EQ(between.ids().back(), ui::channel_vpn);
  // Refused because the id is already in the list. Id 2 with a name is refused as well, so the
  // count stays at the four channels -2, 1, 0 and VPN.
  EXPECT_FALSE(between.register_channel(1, ""));
  EXPECT_FALSE(between.register_channel(2, "named"));
  EXPECT_EQ(between.ids().size(), 4u);
}

}  // namespace

TEST_F(session_toolbar_test, items_left_out_of_a_narrow_window_open_from_the_overflow_button) {
  ui::session_toolbar_t& toolbar = make(all_on);
  std::vector<std::string> asked;
  ui::session_toolbar_t::hooks_t hooks;
  hooks.address_book = [&] { asked.push_back("book"); };
  hooks.new_tab = [&] { asked.push_back("tab"); };
  toolbar.set_hooks(hooks);
  // All items of the remote screen are asked for, which is more than the narrow width set below
  // can hold.
  toolbar.update_items_for_setup(0);
  // A window of 1024 px at most, as a small screen gives it.
  toolbar.resize(700, toolbar.sizeHint().height());
  toolbar.show();
  QToolButton* overflow = toolbar.overflow_button();
  // Checked before the wait, since the lambda that follows dereferences the pointer.
  ASSERT_NE(overflow, nullptr);
  // The overflow button appears once the toolbar has been laid out, so events have to run first.
  // Only then does it make sense to ask which buttons were left out.
  ASSERT_TRUE(ui::testing::run_events_until([&] { return overflow->isVisible(); }));
  ASSERT_FALSE(toolbar.button("NewTabButton")->isVisible());
  QTest::mouseClick(overflow, Qt::LeftButton);
  QMenu* menu = toolbar.overflow_menu();
  ASSERT_TRUE(ui::testing::run_events_until([&] { return menu->isVisible(); }));
  QAction* new_tab = nullptr;
  for (QAction* entry : menu->actions()) {
    // The entry is found by its text, which it shares with the button it replaces.
    if (entry->text() == toolbar.button("NewTabButton")->text()) new_tab = entry;
  }
  ASSERT_NE(new_tab, nullptr);
  // Enabled because new_tab has a hook; apply_enabled() gives the action the same state as the
  // button.
  EXPECT_TRUE(new_tab->isEnabled());
  // A shown item is not offered again.
  for (QAction* entry : menu->actions())
    EXPECT_NE(entry->text(), toolbar.button("AddressBookButton")->text());
  // Choosing the entry must reach the same hook as a press on the button would, and no other: the
  // address book hook is set too but must not be asked.
  new_tab->trigger();
  // Closes the popup, so that it does not stay open when the test ends.
  menu->hide();
  EXPECT_EQ(asked, (std::vector<std::string>{"tab"}));
}
