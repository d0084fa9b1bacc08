#pragma once
// The frontend's application menu, built from the feature switches and the
// installation state each time it is shown.

#include <QMenu>
#include <functional>

#include "config/i18n/translation_source.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/menu_shortcuts.h"

namespace ui {

struct app_menu_state_t {
  bool forced_login_pending = false;  // an account login is required and missing
  bool global_service = false;        // the process talks to the system-wide service
  bool installed = false;             // runs as the installed copy
};

struct app_menu_actions_t {
  std::function<void()> about, settings, install_service, install, address_book, recordings, hide,
      quit, support_queue, request_support;
};

// Clears `menu` and fills it: about, settings, install service, install,
// address book, session player, support queue, request support, hide and
// quit, each shown as its
// conditions say (the items keep their translation key as object name).
void fill_app_menu(QMenu& menu, app::i_ui_texts_t& texts, const client_config_t& config,
                   const app_menu_state_t& state, const app_menu_actions_t& actions);

}  // namespace ui
