#pragma once
// The pull-down of the session toolbar's hamburger button: about, settings,
// set password, address book, session player, help and quit by the build's
// switches, made anew when the desktop switches between light and dark
// (the palette or the theme changes). Main thread.

#include <QMenu>
#include <functional>

#include "config/i18n/translation_source.h"
#include "ui/session/menus/menu_rows.h"

namespace ui {

struct hamburger_switches_t {
  bool change_settings = true;  // tq.ui.cfg_enabled
  bool incoming = true;         // tq.features.accept
  bool connect = true;          // tq.features.connect
  bool address_book = true;     // tq.features.address_book
  bool playback = true;         // tq.features.sess_playback
};

class hamburger_menu_t final : public QMenu {
 public:
  // `commands` by action name: "openAboutWindow:", "preferences:",
  // "openSetPassword:", "showAddressbook:", "showRecordingsFolderContents:",
  // "openHelpPage:", "quitApp:".
  hamburger_menu_t(app::i_ui_texts_t& texts, std::function<hamburger_switches_t()> switches,
                   named_actions_t commands, QWidget* parent = nullptr);
  // Its items anew.
  void create_menu();
  int creations() const { return creations_; }

 protected:
  bool event(QEvent* event) override;

 private:
  app::i_ui_texts_t& texts_;
  std::function<hamburger_switches_t()> switches_;
  named_actions_t commands_;
  int creations_ = 0;
};

}  // namespace ui
