// The session menus offscreen over a fake session: the rows they are
// built from, the items each shows for the session's answers, and the
// commands each item gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "ui/session/menus/fake_delegate_test_util.h"
#include "ui/session/menus/file_menu.h"
#include "ui/session/menus/session_menus.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

using testing::fake_delegate_t;
using testing::table_texts_t;

// One line per item: title, then flags: d disabled, h hidden, x checked,
// o checkable and unchecked, s separator.
std::vector<std::string> lines(QMenu& menu) {
  std::vector<std::string> out;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back(a->isVisible() ? "----" : "---- h");
      continue;
    }
    std::string line = a->text().toStdString();
    std::string flags;
    // Qt counts a hidden action as disabled.
    if (a->isVisible() && !a->isEnabled()) flags += 'd';
    if (!a->isVisible()) flags += 'h';
    if (a->isCheckable()) flags += a->isChecked() ? 'x' : 'o';
    if (!flags.empty()) line += (line.empty() ? "" : " ") + flags;
    out.push_back(line);
  }
  return out;
}

QAction* item(QMenu& menu, const QString& title) {
  for (QAction* a : menu.actions()) {
    if (a->text().trimmed() == title) return a;
  }
  return nullptr;
}

void open(QMenu& menu) { emit menu.aboutToShow(); }

struct menus_test : ::testing::Test {
  table_texts_t texts{
      {{"tq.menu.unsupported", "not supported"}, {"tq.menu.disallowed", "not allowed"}}};
  std::shared_ptr<fake_delegate_t> session = std::make_shared<fake_delegate_t>();
};

// Rows to items.

TEST_F(menus_test, rows_become_items_by_their_fields) {
  struct case_t {
    const char* name;
    menu_row_t row;
    std::string line;
  };
  menu_row_t sep;
  sep.separator = true;
  sep.title = "ignored";
  menu_row_t plain;
  plain.title = "Plain";
  menu_row_t unsupported;
  unsupported.title = "Sound";
  unsupported.unsupported = true;
  unsupported.state = true;
  menu_row_t both = unsupported;
  both.disallowed = true;
  menu_row_t disallowed;
  disallowed.title = "Input";
  disallowed.disallowed = true;
  disallowed.state = true;
  menu_row_t hidden;
  hidden.title = "Gone";
  hidden.hidden = true;
  hidden.enabled = false;
  menu_row_t indented;
  indented.title = "Files";
  indented.indentation = 1;
  indented.state = false;
  const case_t cases[] = {
      {"a separator ignores its title", sep, "----"},
      {"absent enabled and hidden", plain, "Plain"},
      {"unsupported drops the check mark", unsupported, "Sound (not supported)"},
      {"unsupported wins over disallowed", both, "Sound (not supported)"},
      {"disallowed keeps the check mark", disallowed, "Input (not allowed) x"},
      {"hidden", hidden, "Gone h"},
      {"indented and unchecked", indented, "    Files o"},
  };
  for (const case_t& c : cases) {
    QMenu menu;
    load_menu_rows(menu, {c.row}, texts);
    EXPECT_EQ(lines(menu), std::vector<std::string>{c.line}) << c.name;
  }
}

TEST_F(menus_test, key_equivalents_are_super_keys_and_alternates_take_super_alt) {
  menu_row_t primary;
  primary.title = "Connect";
  primary.key_equivalent = "\n";
  menu_row_t alternate = primary;
  alternate.title = "Connect (new tab)";
  alternate.alternate = true;
  alternate.modifiers = 0;  // the alternate's mask wins
  menu_row_t function_key;
  function_key.title = "Rename";
  function_key.key_equivalent = QString(QChar(0xF709));
  function_key.modifiers = 0;
  menu_row_t empty_tooltip;
  empty_tooltip.title = "Quiet";
  empty_tooltip.key_equivalent = "H";
  empty_tooltip.modifiers = key_command | key_option;
  QMenu menu;
  load_menu_rows(menu, {primary, alternate, function_key, empty_tooltip}, texts);
  const QList<QAction*> a = menu.actions();
  EXPECT_EQ(a[0]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Return));
  EXPECT_EQ(a[1]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Return));
  EXPECT_EQ(a[1]->property(row_modifiers_property).toUInt(), 0x180000U);
  EXPECT_FALSE(a[1]->isVisible());
  EXPECT_EQ(a[2]->shortcut(), QKeySequence(Qt::Key_F6));
  // A capital letter is the shifted key; an empty tooltip sets none.
  EXPECT_EQ(a[3]->shortcut(),
            QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::Key_H));
  EXPECT_EQ(a[3]->toolTip(), QString("Quiet"));
}

TEST_F(menus_test, an_alternate_shows_in_its_primary_place_while_alt_is_held) {
  session_menu_t menu(texts);
  menu_row_t primary;
  primary.title = "Connect";
  menu_row_t alternate;
  alternate.title = "Connect (new tab)";
  alternate.alternate = true;
  load_menu_rows(menu, {primary, alternate}, texts);
  QKeyEvent alt_down(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(&menu, &alt_down);
  EXPECT_EQ(lines(menu), (std::vector<std::string>{"Connect h", "Connect (new tab)"}));
  QKeyEvent alt_up(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(&menu, &alt_up);
  EXPECT_EQ(lines(menu), (std::vector<std::string>{"Connect", "Connect (new tab) h"}));
}

TEST_F(menus_test, array_rows_make_separators_alternates_and_named_actions) {
  int ran = 0;
  named_actions_t actions{{"quit:", [&ran] { ++ran; }}};
  std::unique_ptr<QMenu> menu(menu_from_arrays({{"----", "", "quit:", "q"},
                                                {"Quit", "", "quit:", "q"},
                                                {"Quit now", "", "quit:", "q", "alt"},
                                                {"Nothing", "", "missing:"}},
                                               actions));
  const QList<QAction*> a = menu->actions();
  ASSERT_EQ(a.size(), 4);
  EXPECT_TRUE(a[0]->isSeparator());
  EXPECT_FALSE(a[1]->property(row_alternate_property).toBool());
  EXPECT_EQ(a[1]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Q));
  EXPECT_TRUE(a[2]->property(row_alternate_property).toBool());
  EXPECT_EQ(a[2]->shortcut(), QKeySequence(Qt::AltModifier | Qt::Key_Q));
  a[1]->trigger();
  a[3]->trigger();
  EXPECT_EQ(ran, 1);
}

// Display menu.

TEST_F(menus_test, display_items_follow_the_session_and_playback) {
  display_menu_t menu(texts);
  menu.set_delegate(session);
  session->view = 2;
  session->preset = 0;
  session->adaptive = true;
  session->lossless = true;
  session->follow_focus = true;
  open(menu);
  const std::vector<std::string> live = {"d",
                                         "tq.menu.display.view.original o",
                                         "tq.menu.display.view.shrink x",
                                         "tq.menu.display.view.stretch o",
                                         "----",
                                         "tq.menu.display.view.fullscreen",
                                         "tq.menu.display.view.adapt",
                                         "----",
                                         "tq.menu.display.imgqual.best x",
                                         "tq.menu.display.imgqual.balanced o",
                                         "tq.menu.display.imgqual.fast o",
                                         "----",
                                         "tq.menu.display.imgqual.lossless x",
                                         "tq.menu.display.imgqual.adaptive x",
                                         "----",
                                         "tq.menu.display.show_mouse_cursor.enabled o",
                                         "tq.menu.display.show_mouse_cursor.disabled o",
                                         "tq.menu.display.show_mouse_cursor.auto x",
                                         "----",
                                         "tq.menu.display.follow_mouse_cursor o",
                                         "tq.menu.display.follow_remote_focus x"};
  EXPECT_EQ(lines(menu), live);
  EXPECT_EQ(menu.actions()[0]->property(row_image_property).toString(), QString("i_display"));
  EXPECT_EQ(menu.actions()[5]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_F));

  session->asked.clear();
  menu.set_playback_mode(true);
  open(menu);
  const std::vector<std::string> got = lines(menu);
  EXPECT_EQ(got[1], "tq.menu.display.view.original o");
  EXPECT_EQ(got[5], "tq.menu.display.view.fullscreen");
  EXPECT_EQ(got[6], "tq.menu.display.view.adapt d");
  EXPECT_EQ(got[12], "tq.menu.display.imgqual.lossless do");
  EXPECT_EQ(got[20], "tq.menu.display.follow_remote_focus do");
  EXPECT_TRUE(session->asked.empty());  // lossless and focus are not asked in playback
}

TEST_F(menus_test, display_commands_reach_the_session_with_their_values) {
  display_menu_t menu(texts);
  menu.set_delegate(session);
  session->adaptive = true;
  session->focus_possible = false;
  open(menu);
  item(menu, "tq.menu.display.view.shrink")->trigger();
  item(menu, "tq.menu.display.view.stretch")->trigger();
  item(menu, "tq.menu.display.imgqual.adaptive")->trigger();  // checked: off
  item(menu, "tq.menu.display.imgqual.lossless")->trigger();  // unchecked: on
  item(menu, "tq.menu.display.show_mouse_cursor.disabled")->trigger();
  item(menu, "tq.menu.display.view.adapt")->trigger();
  item(menu, "tq.menu.display.imgqual.fast")->trigger();
  EXPECT_EQ(session->calls,
            (std::vector<std::string>{"view mode 2", "view mode 1", "adaptive 0", "lossless 1",
                                      "cursor 0", "adapt", "preset 2"}));
  // A peer that cannot report its focus: disabled and unchecked.
  EXPECT_EQ(lines(menu).back(), "tq.menu.display.follow_remote_focus do");
}

TEST_F(menus_test, display_without_session_and_the_full_screen_title) {
  display_menu_t menu(texts);
  open(menu);
  const std::vector<std::string> got = lines(menu);
  EXPECT_EQ(got[1], "tq.menu.display.view.original x");
  EXPECT_EQ(got[9], "tq.menu.display.imgqual.balanced x");
  EXPECT_EQ(got[16], "tq.menu.display.show_mouse_cursor.disabled x");
  item(menu, "tq.menu.display.view.stretch")->trigger();  // nobody to tell
  menu.full_screen_changed(true);
  open(menu);
  EXPECT_EQ(lines(menu)[5], "tq.menu.display.view.leave_fullscreen");
}

// Keyboard menu.

TEST_F(menus_test, keyboard_system_part_per_peer) {
  struct case_t {
    int system;
    bool android;
    std::vector<std::string> tail;
  };
  const case_t cases[] = {
      {1, false, {"        Windows d", "----", "tq.menu.action.ctrlaltdel"}},
      {2, false, {"        Linux d", "----", "tq.menu.action.ctrlaltdel"}},
      {4, false, {"        macOS d", "----", "tq.menu.action.cmdoptesc"}},
      {5, false, {"        iOS d", "----"}},
      {9, false, {"        Unknown d", "----"}},
      {0, false, {}},
      {1,
       true,
       {"        Windows d", "----", "Back", "Home", "Apps", "Menu", "Power", "Vol-", "Vol+",
        "OK"}},
  };
  for (const case_t& c : cases) {
    keyboard_menu_t menu(texts);
    menu.set_delegate(session);
    session->system = c.system;
    session->android = c.android;
    open(menu);
    std::vector<std::string> got = lines(menu);
    ASSERT_GE(got.size(), 7U);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 7, got.end()), c.tail) << c.system;
    EXPECT_EQ(menu.key_monitor_active(), c.android);
  }
}

TEST_F(menus_test, keyboard_modes_with_input_denied_and_commands) {
  keyboard_menu_t menu(texts);
  menu.set_delegate(session);
  session->mode = 2;
  open(menu);
  const std::vector<std::string> all = lines(menu);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 7),
            (std::vector<std::string>{"d", "tq.menu.keyboard.map_11 o",
                                      "tq.menu.keyboard.translate x", "tq.menu.keyboard.auto o",
                                      "----", "tq.menu.keyboard.show_keyboard o", "----"}));
  item(menu, "tq.menu.keyboard.map_11")->trigger();
  item(menu, "tq.menu.action.ctrlaltdel")->trigger();
  EXPECT_EQ(session->calls, (std::vector<std::string>{"keyboard mode 1", "sas"}));

  session->permissions[menu_permission_input] = {true, false, false};
  menu.permission_changed();
  const std::vector<std::string> denied = lines(menu);
  EXPECT_EQ(denied[1], "tq.menu.keyboard.map_11 do");
  EXPECT_EQ(denied[5], "tq.menu.keyboard.show_keyboard o");
  EXPECT_EQ(denied.back(), "tq.menu.action.ctrlaltdel d");
}

TEST_F(menus_test, keyboard_mobile_keys_by_item_and_by_ctrl_alt_digit) {
  keyboard_menu_t menu(texts);
  menu.set_delegate(session);
  session->system = 6;
  session->android = true;
  open(menu);
  QAction* home = item(menu, "Home");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->shortcut(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_4));
  home->trigger();
  EXPECT_EQ(session->calls, (std::vector<std::string>{"down 116", "up 116"}));
  session->calls.clear();

  QWidget window;
  auto send = [&window](QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(type, key, mods);
    QApplication::sendEvent(&window, &event);
    return event.isAccepted();
  };
  // Ctrl+3 and Ctrl+Alt+1 pass while no key is active.
  send(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
  send(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(session->calls.empty());
  send(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
  send(QEvent::KeyRelease, Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(session->calls, (std::vector<std::string>{"down 115", "up 115"}));
  // The application's modifier state back to none for the tests after.
  send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);

  // Taken away by the main menu, back with the next rebuild; a peer
  // without the keys takes it away.
  menu.deactivate_key_monitor();
  EXPECT_FALSE(menu.key_monitor_active());
  open(menu);
  EXPECT_TRUE(menu.key_monitor_active());
  session->android = false;
  open(menu);
  EXPECT_FALSE(menu.key_monitor_active());
}

// Actions menu.

TEST_F(menus_test, actions_items_follow_switches_answers_and_the_clipboard) {
  menu_switches_t switches;
  actions_menu_t menu(texts, [&switches] { return switches; });
  menu.set_delegate(session);
  QGuiApplication::clipboard()->setText("hello");
  session->restart = false;
  open(menu);
  EXPECT_EQ(lines(menu), (std::vector<std::string>{
                             "d", "tq.menu.action.request_elevation", "tq.menu.action.switch_sides",
                             "tq.menu.action.screenshot", "tq.menu.action.remote_restart d",
                             "tq.menu.action.tcp_tunnel", "tq.menu.action.vpn",
                             "tq.menu.action.type_clipboard"}));
  EXPECT_EQ(menu.actions()[2]->toolTip(), QString("why"));
  for (const char* key : {"tq.menu.action.request_elevation", "tq.menu.action.switch_sides",
                          "tq.menu.action.screenshot", "tq.menu.action.tcp_tunnel",
                          "tq.menu.action.vpn", "tq.menu.action.type_clipboard"})
    item(menu, key)->trigger();
  EXPECT_EQ(session->calls, (std::vector<std::string>{"elevation", "switch sides", "screenshot",
                                                      "tunnel", "vpn", "type clipboard"}));

  // Switched off: hidden and not asked. Files or nothing on the clipboard:
  // nothing to type.
  switches.vpn = false;
  switches.tcp_tunnel = false;
  session->asked.clear();
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile("/tmp/a")});
  QGuiApplication::clipboard()->setMimeData(files);
  open(menu);
  const std::vector<std::string> off = lines(menu);
  EXPECT_EQ(std::vector<std::string>(off.begin() + 5, off.end()),
            (std::vector<std::string>{"tq.menu.action.tcp_tunnel h", "tq.menu.action.vpn h",
                                      "tq.menu.action.type_clipboard d"}));
  EXPECT_TRUE(session->asked.empty());
  QGuiApplication::clipboard()->clear();
  open(menu);
  EXPECT_EQ(lines(menu).back(), "tq.menu.action.type_clipboard d");

  // Without a session every command item is disabled.
  actions_menu_t alone(texts, [] { return menu_switches_t{}; });
  open(alone);
  for (QAction* a : alone.actions()) EXPECT_FALSE(a->isEnabled());
}

// Permissions menu.

TEST_F(menus_test, permission_items_by_their_flags) {
  struct case_t {
    int permission;
    menu_permission_t flags;
    std::size_t row;
    std::string line;
  };
  const case_t cases[] = {
      {menu_permission_audio, {true, true, true}, 1, "tq.menu.sound x"},
      {menu_permission_audio, {true, false, true}, 1, "tq.menu.sound (not allowed) dx"},
      {menu_permission_input, {true, false, false}, 2, "tq.menu.input (not allowed) o"},
      {menu_permission_input, {false, true, true}, 2, "tq.menu.input (not supported) d"},
      {menu_permission_clipboard,
       {true, false, true},
       3,
       "tq.cfg.sec.perm.frontend_clipboard (not allowed) x"},
      {menu_permission_block_input, {true, false, false}, 5, "tq.menu.block (not allowed) do"},
      {menu_permission_lock_desk, {true, false, false}, 6, "tq.menu.lock_account (not allowed) do"},
      {menu_permission_privacy,
       {false, false, true},
       7,
       "tq.menu.enable_privacy (not supported) d"},
  };
  for (const case_t& c : cases) {
    auto one = std::make_shared<fake_delegate_t>();
    one->permissions[c.permission] = c.flags;
    permissions_menu_t menu(texts);
    menu.set_delegate(one);
    open(menu);
    EXPECT_EQ(lines(menu)[c.row], c.line) << c.permission;
  }
}

TEST_F(menus_test, clipboard_files_item_follows_the_split_and_the_clipboard) {
  permissions_menu_t menu(texts);
  menu.set_delegate(session);
  open(menu);
  EXPECT_EQ(lines(menu)[4], "    tq.cfg.sec.perm.frontend_clipboard_files (not supported) h");
  session->split = true;
  session->permissions[menu_permission_clipboard] = {true, false, false};
  session->permissions[menu_permission_clipboard_files] = {true, true, true};
  open(menu);
  EXPECT_EQ(lines(menu)[4], "    tq.cfg.sec.perm.frontend_clipboard_files (not allowed) do");
  session->permissions[menu_permission_clipboard] = {true, true, true};
  open(menu);
  EXPECT_EQ(lines(menu)[4], "    tq.cfg.sec.perm.frontend_clipboard_files x");
  // A checked item is switched off, an unchecked one on.
  session->permissions[menu_permission_audio] = {true, true, false};
  open(menu);
  item(menu, "tq.cfg.sec.perm.frontend_clipboard_files")->trigger();
  item(menu, "tq.menu.sound")->trigger();
  item(menu, "tq.menu.input")->trigger();
  EXPECT_EQ(session->calls, (std::vector<std::string>{"clipboard files 0", "audio 1", "input 0"}));

  permissions_menu_t alone(texts);
  open(alone);
  EXPECT_EQ(lines(alone)[1], "tq.menu.sound (not supported) d");
}

// File menu.

struct file_menu_test : menus_test {
  menu_switches_t switches;
  file_menu_t menu{texts, [this] { return switches; }};
  std::vector<std::string> lower() {
    const std::vector<std::string> all = lines(menu);
    return {all.begin() + 7, all.end()};
  }
};

TEST_F(file_menu_test, without_session_only_the_head) {
  menu.set_delegate(session);
  open(menu);
  EXPECT_EQ(lines(menu),
            (std::vector<std::string>{
                "tq.menu.new_tab", "tq.ctrl.new_window", "tq.menu.osx_close",
                "tq.connect.sd.tile.connect", "tq.connect.sd.tile.connect (tq.menu.new_tab) h",
                "tq.file_browser.menu.properties.mac h", "----", "tq.chat.tooltip h",
                "tq.main_bar.start_recording h", "tq.menu.whiteboard.tooltip h", "----",
                "tq.accept.btn.disconnect h"}));
}

TEST_F(file_menu_test, channels_session_part_and_file_manager_commands) {
  menu.set_delegate(session);
  menu.set_session_active(true);
  menu.set_show_channels(true);
  session->recording = true;
  menu.show_monitor_buttons({{0, "Screen 1", true, true, {}},
                             {1, "Screen 2", true, false, {}},
                             {2, "Screen 3", false, false, {}},
                             {file_manager_channel, "Files", true, false, {}}});
  open(menu);
  EXPECT_EQ(lower(), (std::vector<std::string>{
                         "Screen 1 x", "Screen 2 o", "Screen 3 do", "Files o", "----",
                         "tq.chat.tooltip", "tq.main_bar.stop_recording",
                         "tq.menu.whiteboard.tooltip", "----", "tq.accept.btn.disconnect"}));
  const QList<QAction*> a = menu.actions();
  EXPECT_EQ(a[7]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_1));
  EXPECT_EQ(a[9]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_3));
  EXPECT_TRUE(a[10]->shortcut().isEmpty());
  EXPECT_EQ(a[9]->property(row_tag_property).toInt(), 2);
  EXPECT_EQ(a[10]->toolTip(), QString("why"));
  a[8]->trigger();
  item(menu, "tq.accept.btn.disconnect")->trigger();
  EXPECT_EQ(session->calls, (std::vector<std::string>{"channel 1", "disconnect"}));

  // The file manager selected: its six commands, the transfer titled by
  // the side of the selection.
  menu.show_monitor_buttons(
      {{0, "Screen 1", true, false, {}}, {file_manager_channel, "Files", true, true, {}}});
  menu.set_show_get_info(true);
  menu.set_available_file_actions(file_action_download | file_action_rename);
  std::vector<std::string> got = lower();
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 7),
            (std::vector<std::string>{"tq.menu.keyboard.menu d", "tq.menu.display_mac d",
                                      "tq.file_browser.menu.download", "tq.abook.item.menu.rename",
                                      "tq.file_browser.new_folder d",
                                      "tq.dlg.session_invitation.delete d", "----"}));
  EXPECT_EQ(menu.actions()[10]->shortcut(), QKeySequence(Qt::Key_F6));
  EXPECT_EQ(lines(menu)[5], "tq.file_browser.menu.properties.mac");
  menu.set_available_file_actions(file_action_upload);
  EXPECT_EQ(lower()[2], "tq.file_manager.upload");
}

TEST_F(file_menu_test, rebuilds_only_on_new_action_bits) {
  const int before = menu.rebuilds();
  menu.set_available_file_actions(0x10);
  menu.set_available_file_actions(0x10);
  EXPECT_EQ(menu.rebuilds(), before + 1);
  menu.set_available_file_actions(0x20);
  EXPECT_EQ(menu.rebuilds(), before + 2);
}

TEST_F(file_menu_test, one_channel_dialog_mode_and_switches) {
  menu.set_delegate(session);
  menu.set_session_active(true);
  menu.set_dialog_mode(true);
  menu.set_show_channels(true);
  menu.show_monitor_buttons({{0, "Screen 1", true, true, {}}});
  switches.session_recording = false;
  switches.connect = false;
  open(menu);
  EXPECT_EQ(lower(), (std::vector<std::string>{"tq.chat.tooltip", "tq.main_bar.start_recording h",
                                               "tq.menu.whiteboard.tooltip", "----",
                                               "tq.accept.btn.disconnect d"}));
  file_menu_t head(texts, [] {
    menu_switches_t off;
    off.connect = false;
    return off;
  });
  const std::vector<std::string> got = lines(head);
  EXPECT_EQ(got[0], "tq.menu.new_tab h");
  EXPECT_EQ(got[1], "tq.ctrl.new_window");
  EXPECT_EQ(got[3], "tq.connect.sd.tile.connect h");
}

}  // namespace
}  // namespace ui
