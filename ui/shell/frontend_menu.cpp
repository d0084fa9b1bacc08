#include "ui/shell/frontend_menu.h"

#include <QApplication>
#include <QMetaObject>

#include "ui/widgets/menu_shortcuts.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// The standard edit commands go to the widget with the keyboard focus, as
// its own slots.
std::function<void(QAction*)> to_focus(const char* slot) {
  return [slot](QAction*) {
    if (QWidget* focus = QApplication::focusWidget())
      QMetaObject::invokeMethod(focus, slot, Qt::DirectConnection);
  };
}

}  // namespace

frontend_menu_t::frontend_menu_t(app::i_ui_texts_t& texts, frontend_menu_hooks_t hooks)
    : texts_(texts), hooks_(std::move(hooks)) {
  app_ = std::make_unique<QMenu>(ui_text(texts, "tq.menu.app"));
  if (hooks_.fill_app_menu) {
    QMenu* app = app_.get();
    QObject::connect(app, &QMenu::aboutToShow, app, [this, app] {
      hooks_.fill_app_menu(*app);
      if (!keys_on_) set_shortcuts_enabled(*app, false);
    });
    hooks_.fill_app_menu(*app);
  }
  file_ = std::make_unique<file_menu_t>(texts, hooks_.switches, hooks_.commands);
  file_->set_session_active(false);

  edit_ = std::make_unique<QMenu>(ui_text(texts, "tq.abook.edit"));
  auto edit_row = [&](const char* key, const char* slot, QString equivalent,
                      std::uint32_t modifiers) {
    menu_row_t row;
    row.title = ui_text(texts, key);
    row.action = to_focus(slot);
    row.key_equivalent = std::move(equivalent);
    row.modifiers = modifiers;
    return row;
  };
  load_menu_rows(*edit_,
                 {edit_row("tq.abook.item.menu.copy", "copy", "c", key_command),
                  edit_row("tq.menu.paste", "paste", "v", key_command),
                  edit_row("tq.abook.menu.remove", "del", QString(QChar(0x0008)), 0),
                  edit_row("tq.menu.osx_select_all", "selectAll", "a", key_command),
                  edit_row("tq.dlg.undo", "undo", "z", key_command)},
                 texts);

  display_ = std::make_unique<display_menu_t>(texts);
  actions_ = std::make_unique<actions_menu_t>(texts, hooks_.switches);
  go_ = std::make_unique<session_go_menu_t>(texts);
  go_->setTitle(ui_text(texts, "tq.menu.go"));
  go_->chosen = [this](std::uint32_t bit) {
    const char* name = bit == fm_nav_back ? "fileManagerPerformGoBack:" : "fileManagerPerformGoUp:";
    const auto command = hooks_.commands.find(QString::fromLatin1(name));
    if (command != hooks_.commands.end() && command->second) command->second();
  };
  keyboard_ = std::make_unique<keyboard_menu_t>(texts);
  permissions_ = std::make_unique<permissions_menu_t>(texts);
  window_ = std::make_unique<QMenu>(ui_text(texts, "tq.menu.osx.window"));
  QObject::connect(window_.get(), &QMenu::aboutToShow, window_.get(),
                   [this] { fill_window_menu(); });
  fill_window_menu();
  help_ = std::make_unique<QMenu>(ui_text(texts, "tq.menu.help"));
  // Refilled as it opens: the menu may be made before the settings that
  // say whether this build takes incoming sessions are known.
  QObject::connect(help_.get(), &QMenu::aboutToShow, help_.get(), [this] { fill_help_menu(); });
  fill_help_menu();
  // The five session menus start hidden.
  set_session_items(false, false, false, false);
}

frontend_menu_t::~frontend_menu_t() = default;

std::vector<QMenu*> frontend_menu_t::menus() {
  std::vector<QMenu*> all;
  if (hooks_.fill_app_menu) all.push_back(app_.get());
  for (QMenu* m : {static_cast<QMenu*>(file_.get()), edit_.get(),
                   static_cast<QMenu*>(display_.get()), static_cast<QMenu*>(actions_.get()),
                   static_cast<QMenu*>(go_.get()), static_cast<QMenu*>(keyboard_.get()),
                   static_cast<QMenu*>(permissions_.get()), window_.get(), help_.get()})
    all.push_back(m);
  return all;
}

void frontend_menu_t::populate(QMenuBar& bar) {
  for (QMenu* m : menus()) bar.addAction(m->menuAction());
}

session_menus_t frontend_menu_t::toolbar_menus() {
  session_menus_t menus;
  menus.display = display_.get();
  menus.actions = actions_.get();
  menus.keyboard = keyboard_.get();
  menus.permissions = permissions_.get();
  return menus;
}

void frontend_menu_t::fill_window_menu() {
  window_->clear();
  const bool shown = hooks_.toolbar_visible && hooks_.toolbar_visible();
  auto named = [this](const char* name) { return named_row_action(hooks_.commands, name); };
  menu_row_t toolbar;
  toolbar.title = ui_text(texts_, shown ? "tq.menu.osx.hide_toolbar" : "tq.menu.osx.show_toolbar");
  toolbar.action = named("toggleToolbar:");
  toolbar.key_equivalent = "t";
  toolbar.modifiers = key_command | key_option;
  menu_row_t minimize;
  minimize.title = ui_text(texts_, "tq.menu.minimize");
  minimize.action = [](QAction*) {
    if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
  };
  minimize.key_equivalent = "m";
  load_menu_rows(*window_, {toolbar, minimize}, texts_);
  if (!keys_on_) set_shortcuts_enabled(*window_, false);
}

void frontend_menu_t::fill_help_menu() {
  help_->clear();
  auto named = [this](const char* name) { return named_row_action(hooks_.commands, name); };
  menu_row_t help;
  help.title = ui_text(texts_, "tq.menu.help");
  help.action = named("openHelpPage:");
  std::vector<menu_row_t> rows{help};
  const menu_switches_t on = hooks_.switches ? hooks_.switches() : menu_switches_t{};
  if (on.incoming) {
    menu_row_t status;
    status.title = ui_text(texts_, "tq.menu.osx.system_permissions_status");
    status.action = named("systemPermissionStatus:");
    rows.push_back(status);
  }
  load_menu_rows(*help_, rows, texts_);
}

void frontend_menu_t::set_session_items(bool display, bool actions, bool keyboard,
                                        bool permissions) {
  display_->menuAction()->setVisible(display);
  actions_->menuAction()->setVisible(actions);
  // The Go menu shows with the file manager's items only: a hidden menu's
  // items are never chosen, so its Back and Enclosing Folder would be dead.
  go_->menuAction()->setVisible(file_manager_items_);
  keyboard_->menuAction()->setVisible(keyboard);
  permissions_->menuAction()->setVisible(permissions);
}

void frontend_menu_t::show_new_connection_items() {
  set_session_items(false, false, false, false);
  file_->set_session_active(false);
  file_->set_dialog_mode(false);
  file_->set_show_channels(false);
  file_->set_show_get_info(false);
  keyboard_->deactivate_key_monitor();
}

void frontend_menu_t::show_desk_session_items() {
  set_session_items(true, true, true, true);
  file_->set_session_active(true);
  file_->set_dialog_mode(false);
  file_->set_show_channels(true);
  file_->set_show_get_info(false);
  display_->set_playback_mode(false);
}

void frontend_menu_t::show_filemanager_items() {
  file_manager_items_ = true;
  set_session_items(false, true, false, false);
  file_manager_items_ = false;
  file_->set_session_active(false);
  file_->set_dialog_mode(false);
  file_->set_show_channels(true);
  file_->set_show_get_info(true);
  keyboard_->deactivate_key_monitor();
}

void frontend_menu_t::show_dialog_items() {
  set_session_items(false, false, false, false);
  file_->set_session_active(true);
  file_->set_dialog_mode(true);
  file_->set_show_channels(false);
  keyboard_->deactivate_key_monitor();
}

void frontend_menu_t::show_playback_items() {
  set_session_items(true, false, false, false);
  file_->set_session_active(false);
  file_->set_dialog_mode(false);
  display_->set_playback_mode(true);
  file_->set_show_channels(false);
  keyboard_->deactivate_key_monitor();
}

void frontend_menu_t::permission_changed() {
  file_->permission_changed();
  actions_->permission_changed();
  permissions_->permission_changed();
  keyboard_->permission_changed();
}

void frontend_menu_t::show_monitor_buttons(std::vector<file_menu_channel_t> channels) {
  display_->show_monitor_buttons(channels);
  file_->show_monitor_buttons(std::move(channels));
}

void frontend_menu_t::set_available_file_actions(std::uint32_t bits) {
  file_->set_available_file_actions(bits);
}

void frontend_menu_t::set_available_file_navigations(std::uint32_t bits) {
  go_->set_available_file_navigations(bits);
  if (!keys_on_) set_shortcuts_enabled(*go_, false);
}

void frontend_menu_t::set_delegate(const std::shared_ptr<i_menu_delegate_t>& delegate) {
  for (session_menu_t* m :
       {static_cast<session_menu_t*>(file_.get()), static_cast<session_menu_t*>(display_.get()),
        static_cast<session_menu_t*>(actions_.get()), static_cast<session_menu_t*>(keyboard_.get()),
        static_cast<session_menu_t*>(permissions_.get())})
    m->set_delegate(delegate);
}

void frontend_menu_t::set_keys(bool on) {
  keys_on_ = on;
  for (QMenu* m : menus()) {
    if (auto* session = dynamic_cast<session_menu_t*>(m)) {
      session->set_shortcuts_on(on);
    } else {
      set_shortcuts_enabled(*m, on);
    }
  }
}

void frontend_menu_t::disable_key_equivalents(bool force) {
  const bool transmit = hooks_.setting && hooks_.setting("tq.image.suppress_keys");
  const bool host_key = hooks_.setting && hooks_.setting("tq.image.enable_hostkey");
  if (!force && (!transmit || host_key)) return;
  set_keys(false);
}

void frontend_menu_t::enable_key_equivalents(bool force) {
  const bool transmit = hooks_.setting && hooks_.setting("tq.image.suppress_keys");
  const bool host_key = hooks_.setting && hooks_.setting("tq.image.enable_hostkey");
  if (!force && transmit && !host_key) return;
  set_keys(true);
}

}  // namespace ui
