// The frontend's menu bar: which session menus each item set shows, what
// the File and Display menus are told, the key equivalents off and on by
// the two keyboard settings, in the shell binary's one Qt application.
#include "ui/shell/frontend_menu.h"
#include "ui/shell/hamburger_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <map>

#include "ui/session/menus/fake_delegate_test_util.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

#define NEED_APP() \
  if (QCoreApplication::instance() == nullptr) GTEST_SKIP() << "no X server for Qt"

struct frontend_menu_test : ::testing::Test {
  testing::table_texts_t texts;
  std::map<std::string, bool> settings{{"tq.image.suppress_keys", true},
                                       {"tq.image.enable_hostkey", false}};
  menu_switches_t switches;
  std::vector<std::string> ran;
  std::unique_ptr<frontend_menu_t> menu;

  void make() {
    frontend_menu_hooks_t hooks;
    hooks.switches = [this] { return switches; };
    hooks.setting = [this](const char* key) { return settings[key]; };
    hooks.fill_app_menu = [](QMenu& m) {
      m.clear();
      m.addAction("About")->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    };
    hooks.commands = {{"addNewTab:", [this] { ran.push_back("new tab"); }},
                      {"fileManagerPerformGoBack:", [this] { ran.push_back("back"); }},
                      {"fileManagerPerformGoUp:", [this] { ran.push_back("up"); }},
                      {"systemPermissionStatus:", [this] { ran.push_back("system permissions"); }}};
    menu = std::make_unique<frontend_menu_t>(texts, std::move(hooks));
  }
  // Which menus show, by title, in menu-bar order.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (QMenu* m : menu->menus())
      if (m->menuAction()->isVisible()) out.push_back(m->title().toStdString());
    return out;
  }
  std::string file_flags() {
    file_menu_t& f = menu->file();
    return std::string(f.session_active() ? "A" : "a") + (f.dialog_mode() ? "D" : "d") +
           (f.show_channels() ? "C" : "c") + (f.show_get_info() ? "I" : "i");
  }
};

TEST_F(frontend_menu_test, item_sets_show_their_session_menus_and_tell_the_file_menu) {
  NEED_APP();
  make();
  const std::vector<std::string> bare = {"tq.menu.app", "tq.menu.file", "tq.abook.edit",
                                         "tq.menu.osx.window", "tq.menu.help"};
  EXPECT_EQ(shown(), bare);
  QMenuBar bar;
  menu->populate(bar);
  EXPECT_EQ(bar.actions().size(), 10);

  auto session = std::make_shared<testing::fake_delegate_t>();
  session->system = 6;
  session->android = true;
  menu->set_delegate(session);
  struct case_t {
    const char* name;
    void (frontend_menu_t::*set)();
    std::vector<std::string> menus;
    std::string file;
    bool playback;
  };
  const std::vector<std::string> desk = {"tq.menu.app",
                                         "tq.menu.file",
                                         "tq.abook.edit",
                                         "tq.menu.display.tooltip",
                                         "tq.menu.action.title",
                                         "tq.menu.keyboard.tooltip",
                                         "tq.menu.permission.tooltip",
                                         "tq.menu.osx.window",
                                         "tq.menu.help"};
  const case_t cases[] = {
      {"desk", &frontend_menu_t::show_desk_session_items, desk, "AdCi", false},
      {"file manager",
       &frontend_menu_t::show_filemanager_items,
       {"tq.menu.app", "tq.menu.file", "tq.abook.edit", "tq.menu.action.title", "tq.menu.go",
        "tq.menu.osx.window", "tq.menu.help"},
       "adCI",
       false},
      {"dialog", &frontend_menu_t::show_dialog_items, bare, "ADci", false},
      {"playback",
       &frontend_menu_t::show_playback_items,
       {"tq.menu.app", "tq.menu.file", "tq.abook.edit", "tq.menu.display.tooltip",
        "tq.menu.osx.window", "tq.menu.help"},
       "adci",
       true},
      {"new connection", &frontend_menu_t::show_new_connection_items, bare, "adci", false},
  };
  for (const case_t& c : cases) {
    menu->show_desk_session_items();
    emit menu->keyboard().aboutToShow();  // the monitor for the mobile keys
    (menu.get()->*c.set)();
    EXPECT_EQ(shown(), c.menus) << c.name;
    EXPECT_EQ(file_flags(), c.file) << c.name;
    EXPECT_EQ(menu->display().playback_mode(), c.playback) << c.name;
    EXPECT_EQ(menu->keyboard().key_monitor_active(),
              c.set == &frontend_menu_t::show_desk_session_items)
        << c.name;
  }
  // The dialog leaves the get-info flag as it was.
  menu->show_filemanager_items();
  menu->show_dialog_items();
  EXPECT_EQ(file_flags(), "ADcI");
  // The toolbar's buttons carry the same four menus.
  const session_menus_t buttons = menu->toolbar_menus();
  EXPECT_EQ(buttons.display, &menu->display());
  EXPECT_EQ(buttons.permissions, &menu->permissions());
  EXPECT_EQ(menu->delegate(), session);
}

TEST_F(frontend_menu_test, key_equivalents_follow_the_two_keyboard_settings) {
  NEED_APP();
  make();
  auto about = [this] { return menu->app_menu().actions().at(0)->shortcut(); };
  auto copy = [this] { return menu->edit().actions().at(0)->shortcut(); };
  const QKeySequence ctrl_c(Qt::ControlModifier | Qt::Key_C);
  ASSERT_EQ(copy(), ctrl_c);
  // Transmitted without a host key: off, and an unforced enable keeps them
  // off; a forced one brings them back.
  menu->disable_key_equivalents(false);
  EXPECT_TRUE(copy().isEmpty());
  EXPECT_TRUE(about().isEmpty());
  menu->enable_key_equivalents(false);
  EXPECT_TRUE(copy().isEmpty());
  // Items made while they are off stay without.
  emit menu->display().aboutToShow();
  emit menu->app_menu().aboutToShow();
  EXPECT_TRUE(menu->display().actions().at(5)->shortcut().isEmpty());
  EXPECT_TRUE(about().isEmpty());
  menu->enable_key_equivalents(true);
  EXPECT_EQ(copy(), ctrl_c);
  emit menu->display().aboutToShow();
  EXPECT_EQ(menu->display().actions().at(5)->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::Key_F));

  // Not transmitted, or with a host key: an unforced disable does nothing.
  for (auto [transmit, host] : {std::pair{false, false}, std::pair{true, true}}) {
    settings["tq.image.suppress_keys"] = transmit;
    settings["tq.image.enable_hostkey"] = host;
    menu->disable_key_equivalents(false);
    EXPECT_EQ(copy(), ctrl_c) << transmit << host;
  }
  menu->disable_key_equivalents(true);
  EXPECT_TRUE(copy().isEmpty());
  menu->enable_key_equivalents(false);
  EXPECT_EQ(copy(), ctrl_c);
}

// One scheme, the desktop's: every shortcut of every menu (and submenu)
// is a Ctrl one, none a Super one, whatever the session shows.
TEST_F(frontend_menu_test, every_shortcut_of_the_main_menu_uses_ctrl_never_super) {
  NEED_APP();
  make();
  auto session = std::make_shared<testing::fake_delegate_t>();
  session->system = 2;
  menu->set_delegate(session);
  menu->show_desk_session_items();
  int ctrl = 0;
  std::vector<std::string> super;
  std::function<void(QMenu&)> walk = [&](QMenu& m) {
    emit m.aboutToShow();
    for (QAction* a : m.actions()) {
      if (QMenu* sub = a->menu()) walk(*sub);
      const QKeySequence keys = a->shortcut();
      if (keys.isEmpty()) continue;
      const Qt::KeyboardModifiers mods = keys[0].keyboardModifiers();
      if (mods & Qt::MetaModifier) super.push_back(a->text().toStdString());
      if (mods & Qt::ControlModifier) ++ctrl;
    }
  };
  for (QMenu* m : menu->menus()) walk(*m);
  EXPECT_TRUE(super.empty()) << super.front();
  EXPECT_GT(ctrl, 5);
}

// The Display menu lists every monitor the peer reports, as the toolbar's
// segments do, and a choice goes to the session by the channel's index.
TEST_F(frontend_menu_test, the_display_menu_chooses_any_monitor_of_the_peer) {
  NEED_APP();
  make();
  auto session = std::make_shared<testing::fake_delegate_t>();
  menu->set_delegate(session);
  menu->show_desk_session_items();
  std::vector<file_menu_channel_t> channels(3);
  channels[0].id = file_manager_channel;
  channels[0].title = "Files";
  channels[1].id = 0;
  channels[1].title = "Monitor 1";
  channels[1].selected = true;
  channels[2].id = 1;
  channels[2].title = "Monitor 2";
  menu->show_monitor_buttons(channels);
  emit menu->display().aboutToShow();
  QAction* first = nullptr;
  QAction* second = nullptr;
  for (QAction* a : menu->display().actions()) {
    if (a->text() == "Monitor 1") first = a;
    if (a->text() == "Monitor 2") second = a;
    EXPECT_NE(a->text(), "Files");
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
  second->trigger();
  EXPECT_EQ(session->calls.back(), "channel 2");
  // One monitor: nothing to choose.
  channels.pop_back();
  menu->show_monitor_buttons(channels);
  emit menu->display().aboutToShow();
  for (QAction* a : menu->display().actions()) EXPECT_NE(a->text(), "Monitor 1");
}

TEST_F(frontend_menu_test, edit_window_and_help_menus) {
  NEED_APP();
  switches.incoming = false;
  make();
  const QList<QAction*> edit = menu->edit().actions();
  ASSERT_EQ(edit.size(), 5);
  EXPECT_EQ(edit[2]->shortcut(), QKeySequence(Qt::Key_Backspace));
  EXPECT_EQ(edit[3]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_A));
  EXPECT_EQ(menu->window_menu().actions().at(0)->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_T));
  // Without incoming connections no system-permissions item; once they
  // are allowed the menu has it the next time it opens.
  ASSERT_EQ(menu->help().actions().size(), 1);
  switches.incoming = true;
  emit menu->help().aboutToShow();
  ASSERT_EQ(menu->help().actions().size(), 2);
  menu->help().actions().at(1)->trigger();
  // The File menu's head reaches the application's commands.
  menu->file().actions().at(0)->trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"system permissions", "new tab"}));
}

TEST_F(frontend_menu_test, the_go_menu_follows_the_panels_bits_and_runs_their_commands) {
  NEED_APP();
  make();
  session_go_menu_t& go = menu->go();
  ASSERT_EQ(go.actions().size(), 2);
  menu->set_available_file_navigations(fm_nav_up);
  EXPECT_FALSE(go.actions()[0]->isEnabled());
  EXPECT_TRUE(go.actions()[1]->isEnabled());
  menu->set_available_file_navigations(fm_nav_back | fm_nav_up);
  go.actions()[0]->trigger();
  go.actions()[1]->trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"back", "up"}));
  // Items made anew while key equivalents are off come without them.
  menu->disable_key_equivalents(true);
  menu->set_available_file_navigations(fm_nav_back);
  EXPECT_TRUE(go.actions()[0]->shortcut().isEmpty());
  menu->enable_key_equivalents(true);
  EXPECT_FALSE(go.actions()[0]->shortcut().isEmpty());
}

TEST_F(frontend_menu_test, hamburger_items_by_switches_and_made_anew_on_a_new_look) {
  NEED_APP();
  hamburger_switches_t on;
  int about = 0;
  hamburger_menu_t menu(texts, [&on] { return on; }, {{"openAboutWindow:", [&about] { ++about; }}});
  auto hidden = [&menu] {
    std::vector<std::string> out;
    for (QAction* a : menu.actions())
      if (!a->isVisible()) out.push_back(a->text().toStdString());
    return out;
  };
  EXPECT_EQ(menu.actions().size(), 11);
  EXPECT_TRUE(hidden().empty());
  on.change_settings = false;
  menu.create_menu();
  EXPECT_EQ(hidden(),
            (std::vector<std::string>{"tq.menu.settings", "tq.connect.share.set_passwd"}));
  on = {};
  on.incoming = false;
  on.playback = false;
  // A palette change (light to dark) makes the items again.
  const int before = menu.creations();
  QEvent changed(QEvent::PaletteChange);
  QApplication::sendEvent(&menu, &changed);
  EXPECT_EQ(menu.creations(), before + 1);
  EXPECT_EQ(hidden(),
            (std::vector<std::string>{"tq.connect.share.set_passwd", "tq.menu.session_player"}));
  menu.actions().at(1)->trigger();
  EXPECT_EQ(about, 1);
  EXPECT_EQ(menu.actions().at(10)->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Q));
}

// A picture of the connection view's menu bar (scripts/ui_snapshots.sh).
TEST_F(frontend_menu_test, snapshot_of_the_connection_view_menu_bar) {
  NEED_APP();
  testing::table_texts_t english(testing::english_table());
  frontend_menu_hooks_t hooks;
  hooks.fill_app_menu = [](QMenu&) {};
  frontend_menu_t shown(english, std::move(hooks));
  shown.show_new_connection_items();
  QMenuBar bar;
  shown.populate(bar);
  bar.resize(bar.sizeHint().expandedTo(QSize(640, 0)));
  bar.show();
  ASSERT_EQ(bar.actions().size(), 10);
  testing::keep_snapshot(bar, "connection_view_menu_bar");
  shown.show_desk_session_items();
  testing::keep_snapshot(bar, "session_menu_bar");
}

}  // namespace
}  // namespace ui
