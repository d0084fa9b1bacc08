#include "ui/shell/hamburger_menu.h"

#include <QEvent>

#include "ui/widgets/ui_text.h"

namespace ui {

hamburger_menu_t::hamburger_menu_t(app::i_ui_texts_t& texts,
                                   std::function<hamburger_switches_t()> switches,
                                   named_actions_t commands, QWidget* parent)
    : QMenu(parent), texts_(texts), switches_(std::move(switches)), commands_(std::move(commands)) {
  create_menu();
}

bool hamburger_menu_t::event(QEvent* event) {
  const bool handled = QMenu::event(event);
  // Light or dark: the items' pictures are made again for the new look.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange) {
    create_menu();
  }
  return handled;
}

void hamburger_menu_t::create_menu() {
  ++creations_;
  clear();
  const hamburger_switches_t on = switches_ ? switches_() : hamburger_switches_t{};
  auto item = [this](const char* key, const char* image, const char* action, const char* equivalent,
                     bool hidden) {
    menu_row_t row;
    row.title = ui_text(texts_, key);
    row.image = QString::fromLatin1(image);
    row.action = named_row_action(commands_, action);
    row.key_equivalent = QString::fromLatin1(equivalent);
    row.hidden = hidden;
    return row;
  };
  menu_row_t header;
  header.image = QStringLiteral("i_menu");
  header.enabled = false;
  load_menu_rows(
      *this,
      {header, item("tq.menu.about", "info", "openAboutWindow:", "", false), separator_row(),
       item("tq.menu.settings", "menu_settings", "preferences:", ",", !on.change_settings),
       item("tq.connect.share.set_passwd", "menu_lock", "openSetPassword:", "",
            !on.change_settings || !on.incoming),
       item("tq.menu.address_book", "menu_address_book_h", "showAddressbook:", "",
            !on.connect || !on.address_book),
       item("tq.menu.session_player", "menu_i_screen_play", "showRecordingsFolderContents:", "",
            !on.playback),
       separator_row(), item("tq.menu.help", "menu_help", "openHelpPage:", "", false),
       separator_row(), item("tq.menu.osx_quit", "menu_close_mini_p", "quitApp:", "q", false)},
      texts_);
}

}  // namespace ui
