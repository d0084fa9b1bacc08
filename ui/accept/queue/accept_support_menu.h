#pragma once
// The menu bar of the accept-support process, on its window (Linux has no
// global menu bar): the application menu, titled with the product's name
// (about, minimise, quit), and Help (the support page and the
// system-permissions window, always offered).

#include <QMenuBar>
#include <functional>

#include "config/i18n/translation_source.h"

namespace ui {

struct accept_support_menu_hooks_t {
  std::function<void()> about;
  std::function<void()> minimize;
  // Quits without a relaunch.
  std::function<void()> quit;
  std::function<void()> help_page;
  std::function<void()> permissions;
};

// Items carry their text's key as object name; an unset hook does nothing.
QMenuBar* make_accept_support_menu(app::i_ui_texts_t& texts, accept_support_menu_hooks_t hooks,
                                   QWidget* parent);

}  // namespace ui
