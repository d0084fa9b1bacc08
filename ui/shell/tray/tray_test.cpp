// The tray, its menu and the notifications, in the shell binary's one Qt
// application (on its own X server; without one the tests skip).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <fstream>
#include <set>
#include <string>

#include "config/store/config_test_util.h"
#include "ui/shell/tray/app_menu.h"
#include "ui/shell/tray/notifications.h"
#include "ui/shell/tray/tray_icon.h"
#include "ui/widgets/colours.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: it has to
// expand in the test body itself, before the first widget is made.
#define NEEDS_QT() \
  if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no X server for Qt"

// Stands in for the tray: it keeps the messages in the order they came and counts the hides, so a
// test can tell a removal that only changed the list from one that also took the message away.
struct recorded_presenter_t : ui::i_notification_presenter_t {
  void show(const QString& title, const QString& body) override { shown.push_back({title, body}); }
  void hide_message() override { ++hidden; }
  std::vector<std::pair<QString, QString>> shown;
  int hidden = 0;
};

// The notification centre with its surroundings. `centre` is declared last because it is built
// from the texts and the presenter, which must exist before it and go after it. The actions
// capture `this`, so a centre_t must stay where it was made and not be copied or moved.
struct centre_t {
  explicit centre_t(ui::notification_role_t role = ui::notification_role_t::frontend)
      : centre(texts, presenter, role, actions()) {}
  ui::notification_actions_t actions() {
    ui::notification_actions_t a;
    a.open_download_page = [this] { ++downloads; };
    a.restart_privacy_blanking = [this] { ++blankings; };
    a.open_chat = [this](const QString& address) { chats.push_back(address); };
    return a;
  }
  // Only the update notice has entries here; "%s" takes the version, so "9.1.0" gives the title
  // "Korvane 9.1.0". The lock and privacy notices are expected in English without any entry.
  ui::testing::table_texts_t texts{{{"tq.connect.install.is_outdated.short", "Korvane %s"},
                                    {"tq.connect.install.is_outdated", "Version %s is out"}}};
  recorded_presenter_t presenter;
  int downloads = 0, blankings = 0;
  std::vector<QString> chats;
  ui::notification_centre_t centre;
};

TEST(notifications, texts_and_ids_of_each_notification) {
  centre_t c;
  c.centre.show_new_version("9.1.0");
  // 250 characters go in and 200 are expected in the body, so the cut is really reached.
  c.centre.show_chat_message("123456789", "", QString(250, u'x'));
  c.centre.show_chat_message("987654321", "Alice", "hi");
  c.centre.show_screen_locked();
  c.centre.show_privacy_interrupted();
  ASSERT_EQ(c.presenter.shown.size(), 5u);
  // The presenter records in call order: the lock notice was the fourth call and the privacy
  // notice the fifth, hence indexes 3 and 4.
  EXPECT_EQ(c.presenter.shown[3],
            std::make_pair(QString("Screen has been locked"),
                           QString("Korvane has locked the screen on remote session end.")));
  EXPECT_EQ(c.presenter.shown[4],
            std::make_pair(QString("Private session interrupted"),
                           QString("Korvane privacy session has been interrupted by local user "
                                   "interaction")));
  EXPECT_EQ(c.presenter.shown[0],
            std::make_pair(QString("Korvane 9.1.0"), QString("Version 9.1.0 is out")));
  EXPECT_EQ(c.presenter.shown[1].first, "123456789");  // no user name: the client id
  EXPECT_EQ(c.presenter.shown[1].second.size(), 200);
  EXPECT_EQ(c.presenter.shown[2].first, "Alice");
  // Oldest first, in the order of the calls above. The role is part of a chat's id, so the
  // frontend's and the backend's notices for one client have different ids.
  const std::vector<QString> ids = {"tq.update", "tq.pending_chat_messages_frontend_123456789",
                                    "tq.pending_chat_messages_frontend_987654321",
                                    "tq.screen_locked", "tq.privacy.interrupted"};
  EXPECT_EQ(c.centre.delivered(), ids);
  EXPECT_EQ(ui::chat_notification_id(ui::notification_role_t::backend, "42"),
            "tq.pending_chat_messages_backend_42");
}

TEST(notifications, chats_are_removed_per_client_and_all_at_once) {
  centre_t c;
  c.centre.show_new_version("9.1.0");
  c.centre.show_chat_message("111", "", "a");
  c.centre.show_chat_message("222", "", "b");
  // Client 222's message came later and is the one shown, so removing 111 changes the list only
  // and must not hide anything.
  c.centre.remove_chat_notification("111");
  EXPECT_EQ(c.centre.delivered(),
            (std::vector<QString>{"tq.update", "tq.pending_chat_messages_frontend_222"}));
  EXPECT_EQ(c.presenter.hidden, 0);  // the shown one stays
  // A client whose id ends another's takes only its own.
  c.centre.show_chat_message("2", "", "c");
  // No client "22" was delivered. Ids are compared whole, so neither 222's entry nor 2's may go,
  // although both look alike in part.
  c.centre.remove_chat_notification("22");
  c.centre.remove_chat_notification("2");
  EXPECT_EQ(c.centre.delivered(),
            (std::vector<QString>{"tq.update", "tq.pending_chat_messages_frontend_222"}));
  EXPECT_EQ(c.presenter.hidden, 1);  // client 2's was the one shown
  // With client 2 gone, 222's entry is the last of the list and counts as the shown one, so
  // clearing the chats hides once more, from 1 to 2. The update notice is no chat and stays.
  c.centre.clear_chat_notifications();
  EXPECT_EQ(c.centre.delivered(), std::vector<QString>{"tq.update"});
  EXPECT_EQ(c.presenter.hidden, 2);
}

// A click carries no id, so the centre acts on the notification delivered last. Each step here
// therefore delivers the one it wants clicked just before the click.
TEST(notifications, a_click_opens_that_chat_or_the_download_page) {
  centre_t c;
  c.centre.show_chat_message("123456789", "Bob", "hello");
  c.centre.clicked();
  EXPECT_EQ(c.chats, std::vector<QString>{"123456789"});
  // A clicked chat is dealt with and leaves the list, unlike the update notice below.
  EXPECT_TRUE(c.centre.delivered().empty());
  c.centre.show_new_version("9.1.0");
  c.centre.clicked();
  EXPECT_EQ(c.downloads, 1);
  EXPECT_EQ(c.centre.delivered().size(), 1u);  // the update notice stays
  c.centre.show_privacy_interrupted();
  c.centre.clicked();
  EXPECT_EQ(c.blankings, 0);  // the frontend has no blanking
  // The same privacy notice under the other role: here the click restarts the blanking and takes
  // its id off the list, which leaves the older update notice.
  centre_t backend(ui::notification_role_t::backend);
  backend.centre.show_new_version("9.1.0");
  backend.centre.show_privacy_interrupted();
  backend.centre.clicked();
  EXPECT_EQ(backend.blankings, 1);
  EXPECT_EQ(backend.centre.delivered(), std::vector<QString>{"tq.update"});
  backend.centre.show_chat_message("5", "", "x");
  backend.centre.clicked();  // a backend chat opens no frontend window
  EXPECT_TRUE(backend.chats.empty());
  EXPECT_EQ(backend.centre.delivered(), std::vector<QString>{"tq.update"});
}

// The expected lefts follow width / 2 * (i + 1) / count. For width 60 and three users that is 30 /
// 3 = 10, then 20 and 30; the last frame ends at 30 + 30 = 60, the right edge. Frames are 30 wide
// but only 10 apart, so they overlap.
TEST(tray, pictures_spread_from_the_middle_at_half_size) {
  EXPECT_TRUE(ui::user_picture_frames(64, 64, 0).empty());
  const auto one = ui::user_picture_frames(64, 64, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], QRectF(32, 0, 32, 32));
  const auto three = ui::user_picture_frames(60, 60, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], QRectF(10, 0, 30, 30));
  EXPECT_EQ(three[1], QRectF(20, 0, 30, 30));
  EXPECT_EQ(three[2], QRectF(30, 0, 30, 30));
  // A 128-point tile: three users from 21 1/3, one in the right half.
  const auto tile = ui::user_picture_frames(128, 128, 3);
  ASSERT_EQ(tile.size(), 3u);
  // Thirds of 64 have no exact binary form, so the lefts are compared as doubles with a small
  // tolerance and not as whole rectangles.
  EXPECT_DOUBLE_EQ(tile[0].left(), 128.0 / 6);
  EXPECT_DOUBLE_EQ(tile[1].left(), 128.0 / 3);
  EXPECT_DOUBLE_EQ(tile[2].left(), 64);
  EXPECT_EQ(tile[2].size(), QSizeF(64, 64));
  EXPECT_DOUBLE_EQ(ui::user_picture_frames(128, 128, 1)[0].left(), 64);
}

TEST(tray, the_badge_and_users_show_on_the_icon_and_in_the_menu) {
  NEEDS_QT();
  ui::testing::table_texts_t texts{{{"tq.ctrl.new_window", "New window"}}};
  QImage icon(64, 64, QImage::Format_ARGB32);
  icon.fill(ui::select_colour(18));
  ui::tray_t tray(texts, icon);
  int windows = 0;
  tray.new_connection_window = [&] { ++windows; };
  // Near the top right corner, where the dot will come: without a badge the icon's own colour
  // shows there.
  EXPECT_EQ(tray.shown_icon().pixelColor(58, 4), ui::select_colour(18));
  tray.set_badge(true);
  EXPECT_EQ(tray.shown_icon().pixelColor(56, 8), ui::select_colour(6));
  QImage face(16, 16, QImage::Format_ARGB32);
  face.fill(Qt::green);
  tray.set_connected_users({{"Alice", face}, {"Bob", QImage()}});
  // With two users on a 64-point icon the frames are 32 wide and start at 16 and 32. The point at
  // x 24 lies in Alice's frame and left of Bob's, so Bob's missing picture cannot affect it.
  EXPECT_EQ(tray.shown_icon().pixelColor(24, 48), QColor(Qt::green));  // Alice's, lower half
  const QList<QAction*> items = tray.menu().actions();
  ASSERT_EQ(items.size(), 4);  // new window, section, two users
  EXPECT_EQ(items[0]->text(), "New window");
  EXPECT_EQ(items[2]->text(), "Alice");
  EXPECT_FALSE(items[2]->isEnabled());
  // Triggered before the next setter runs, because a refresh deletes the actions that `items`
  // points to.
  items[0]->trigger();
  EXPECT_EQ(windows, 1);
  tray.set_badge(false);
  tray.set_connected_users({});
  // The section title goes with the last user, so only the new-window item is left.
  EXPECT_EQ(tray.menu().actions().size(), 1);
  QImage picture = tray.shown_icon();
  EXPECT_EQ(picture.pixelColor(56, 8), ui::select_colour(18));
  tray.set_badge(true);
  tray.set_connected_users({{"Alice", face}});
  QLabel shown;
  shown.setPixmap(QPixmap::fromImage(tray.shown_icon()));
  shown.resize(64, 64);
  ui::testing::keep_snapshot(shown, "tray_icon");
  tray.set_connected_users({{"Alice", face}, {"Bob", QImage()}, {"Carol", QImage()}});
  tray.menu().resize(tray.menu().sizeHint());
  ui::testing::keep_snapshot(tray.menu(), "tray_menu");
}

// One row of the menu table: the state and the switch that go in, and the items that must then
// show. `visible` holds object names in menu order, since the lists are compared in order.
struct menu_case_t {
  const char* what;
  ui::app_menu_state_t state;
  const char* switched_off;  // a key set to false, or null
  std::vector<const char*> visible;
};

TEST(app_menu, items_show_by_switches_and_state) {
  NEEDS_QT();
  const char* about = "tq.menu.about";
  const char* settings = "tq.menu.settings_mac";
  const char* service = "tq.menu.osx_install_gsvc";
  const char* install = "tq.connect.install";
  const char* book = "tq.menu.address_book";
  const char* player = "tq.menu.session_player";
  const char* hide = "tq.menu.osx_hide";
  const char* quit = "tq.menu.osx_quit";
  // Rows differ from the first by as little as possible. The system-wide service changes one flag
  // and loses the service item; "tq.ui.cfg_enabled" set to false takes both the settings and the
  // service item away. The last row has the state of the third, so the missing install item is due
  // to its switch alone.
  const menu_case_t cases[] = {
      {"installed, per-user service",
       {false, false, true},
       nullptr,
       {about, settings, service, book, player, hide, quit}},
      {"system-wide service",
       {false, true, true},
       nullptr,
       {about, settings, book, player, hide, quit}},
      {"forced login outside the installed place",
       {true, false, false},
       nullptr,
       {settings, install, hide, quit}},
      {"settings off",
       {false, false, true},
       "tq.ui.cfg_enabled",
       {about, book, player, hide, quit}},
      {"no address book",
       {false, false, true},
       "tq.features.address_book",
       {about, settings, service, player, hide, quit}},
      {"no playback",
       {false, false, true},
       "tq.features.sess_playback",
       {about, settings, service, book, hide, quit}},
      {"no installing", {true, false, false}, "tq.features.install", {settings, hide, quit}},
  };
  ui::testing::table_texts_t texts(ui::testing::english_table());
  for (const menu_case_t& c : cases) {
    // A new store for each case, so a key switched off in one row does not carry over to the next.
    config::config_provider_t store;
    store.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
    // Every feature is set to true first and the row's one key to false after it; the other way
    // round the loop could turn that key on again.
    for (std::size_t i = 0; i < ui::client_feature_count; ++i)
      store.set(config::config_location_user,
                ui::client_feature_key(static_cast<ui::client_feature_t>(i)), "true");
    if (c.switched_off != nullptr) store.set(config::config_location_user, c.switched_off, "false");
    ui::client_config_t config(&store, {});
    QMenu menu;
    fill_app_menu(menu, texts, config, c.state, {});
    // `c` refers into the array, so comparing addresses picks out the first row, and one picture
    // is kept for the whole table.
    if (&c == &cases[0]) {
      menu.resize(menu.sizeHint());
      ui::testing::keep_snapshot(menu, "app_menu");
    }
    std::vector<std::string> shown, expected;
    for (QAction* action : menu.actions())
      if (!action->isSeparator() && action->isVisible())
        shown.push_back(action->objectName().toStdString());
    for (const char* key : c.visible) expected.push_back(key);
    EXPECT_EQ(shown, expected) << c.what;
  }
}

// The program's English table has a text for every item the tray's menu
// and the application menu may show.
TEST(app_menu, every_item_has_an_english_text) {
  NEEDS_QT();
  // An empty table will do: the test reads the items' object names, which are the text keys, and
  // not their labels.
  ui::testing::table_texts_t texts;
  ui::tray_t tray(texts, QImage());
  config::config_provider_t store;
  store.add_layer(config::config_location_user, std::make_unique<config_test::memory_layer_t>());
  QMenu menu;
  ui::fill_app_menu(menu, texts, ui::client_config_t(&store, {}), {}, {});
  QStringList keys;
  for (const QMenu* each :
       {static_cast<const QMenu*>(&tray.menu()), static_cast<const QMenu*>(&menu)}) {
    // Hidden items are collected too, since another state could show them. Entries without an
    // object name, such as separators, have no key to look up.
    for (const QAction* action : each->actions()) {
      if (!action->objectName().isEmpty()) keys << action->objectName();
    }
  }
  // The new-window item and the application menu's eight make nine. Without this check an empty
  // list would pass the loop at the end.
  ASSERT_GE(keys.size(), 9);
  std::ifstream table(KORVANE_RESOURCES_DIR "/strings/en.strings");
  ASSERT_TRUE(table.is_open());
  std::set<std::string> known;
  for (std::string line; std::getline(table, line);) {
    // The key is what stands before the first '='; a later '=' belongs to the text. Lines that
    // start with '#' are left out.
    const std::size_t equals = line.find('=');
    if (!line.empty() && line[0] != '#' && equals != std::string::npos)
      known.insert(line.substr(0, equals));
  }
  for (const QString& key : keys)
    EXPECT_TRUE(known.count(key.toStdString()) == 1) << key.toStdString();
}

// Puts a shortcut at three depths, in the menu itself, in a submenu and in a submenu of that, so
// the switch has to walk the whole tree.
TEST(app_menu, shortcuts_go_and_come_back_with_their_submenus) {
  NEEDS_QT();
  ui::testing::table_texts_t texts;
  config::config_provider_t store;
  ui::client_config_t config(&store, {});
  QMenu main;
  int quits = 0;
  ui::app_menu_actions_t actions;
  actions.quit = [&] { ++quits; };
  fill_app_menu(main, texts, config, {}, actions);
  QMenu* sub = main.addMenu("View");
  QAction* full = sub->addAction("Full screen");
  full->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  QMenu* deeper = sub->addMenu("Scale");
  QAction* fit = deeper->addAction("Fit");
  fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  QAction* quit = main.findChild<QAction*>("tq.menu.osx_quit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  ui::set_shortcuts_enabled(main, false);
  // By now the shortcuts are empty. A second call that stored them again would lose the real ones,
  // and the checks after switching back on would fail.
  ui::set_shortcuts_enabled(main, false);  // twice: the first stash stays
  EXPECT_TRUE(quit->shortcut().isEmpty());
  EXPECT_TRUE(full->shortcut().isEmpty());
  EXPECT_TRUE(fit->shortcut().isEmpty());
  ui::set_shortcuts_enabled(main, true);
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(full->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_EQ(fit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
  quit->trigger();
  EXPECT_EQ(quits, 1);
}

}  // namespace
