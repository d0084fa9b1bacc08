/*
 * Builds the application menu anew from the feature switches and the installation state. An item
 * whose condition fails is still added but hidden, so the set of items and their object names is
 * the same after each fill. Nothing is remembered between calls, so a changed state shows only
 * after the next fill.
 */
#include "ui/shell/tray/app_menu.h"

#include <QAction>
#include <QKeySequence>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// The callback is copied into the connection, so the caller's actions need not outlive the call.
// An empty one gives an item that does nothing when chosen.
QAction* add_item(QMenu& menu, app::i_ui_texts_t& texts, const char* key,
                  const std::function<void()>& run, QKeySequence shortcut, bool hidden) {
  QAction* action = menu.addAction(ui_text(texts, key));
  action->setObjectName(QString::fromLatin1(key));
  action->setShortcut(shortcut);
  action->setVisible(!hidden);
  if (run) QObject::connect(action, &QAction::triggered, &menu, [run] { run(); });
  return action;
}

}  // namespace

void fill_app_menu(QMenu& menu, app::i_ui_texts_t& texts, const client_config_t& config,
                   const app_menu_state_t& state, const app_menu_actions_t& actions) {
  // Deletes the actions the menu owns, so pointers to items of an earlier fill are no longer
  // valid.
  menu.clear();
  const bool settings = config.allows(client_feature_t::change_settings);
  const bool installable = config.allows(client_feature_t::install);
  // Needs the installed copy, while the install item below needs a copy that is not installed, so
  // the two are never shown together.
  const bool service_installable =
      settings && !state.global_service && state.installed && installable;
  // Offered to a copy outside the installed place, and only while a login
  // is forced.
  const bool app_installable = !state.installed && state.forced_login_pending && installable;
  add_item(menu, texts, "tq.menu.about", actions.about, {}, state.forced_login_pending);
  menu.addSeparator();
  add_item(menu, texts, "tq.menu.settings_mac", actions.settings,
           QKeySequence(Qt::CTRL | Qt::Key_Comma), !settings);
  add_item(menu, texts, "tq.menu.osx_install_gsvc", actions.install_service, {},
           !service_installable);
  add_item(menu, texts, "tq.connect.install", actions.install, {}, !app_installable);
  add_item(menu, texts, "tq.menu.address_book", actions.address_book, {},
           !config.allows(client_feature_t::outgoing_connections) ||
               !config.allows(client_feature_t::address_book) || state.forced_login_pending);
  add_item(menu, texts, "tq.menu.session_player", actions.recordings, {},
           state.forced_login_pending || !config.allows(client_feature_t::session_playback));
  // The support queue's windows, where the build has the support queue
  // and the item has somebody to open it.
  const bool queue = config.allows(client_feature_t::support_queue) && !state.forced_login_pending;
  // These two items are also hidden when their action is empty; the others do not look at that.
  add_item(menu, texts, "tq.menu.session_queue", actions.support_queue, {},
           !queue || !actions.support_queue);
  add_item(menu, texts, "tq.menu.request_support", actions.request_support, {},
           !queue || !actions.request_support);
  menu.addSeparator();
  add_item(menu, texts, "tq.menu.osx_hide", actions.hide, QKeySequence(Qt::CTRL | Qt::Key_H),
           false);
  menu.addSeparator();
  add_item(menu, texts, "tq.menu.osx_quit", actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q),
           false);
}

}  // namespace ui
