#pragma once
// The window kinds the program's windows are made of: sheets (dialogs modal
// to their window), popups placed at the control that opened them, and
// alerts with translated texts whose answer comes back as the index of the
// pressed button.

#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

// A dialog modal to `window`'s top-level window holding `content`, shown;
// it deletes itself when closed.
QDialog* open_sheet(QWidget* window, QWidget* content);

// The product's name as a title shows it: "Korvane", or a custom build's
// word with its first letter in upper case.
QString product_display_name();

// The product's display name for the
// titles Qt gives itself: a dialog without a title of its own, and the
// suffix of every window title. Called once the application exists.
void name_application();

// Shows `window` inside the available area of its screen, no larger than
// the area: where it was last when that still lies on the area, else
// centred on `parent` when one is shown, else centred on the area.
void show_placed(QWidget& window, const QWidget* parent = nullptr);

// `window`'s frame moved and shrunk as little as needed to lie on `area`.
QRect placed_inside(const QRect& frame, const QRect& area);

// `content` as a popup below `anchor` (its left edge on the anchor's),
// shown; it deletes itself when closed, which a click outside does.
QWidget* show_popup(QWidget* content, QWidget* anchor);

struct alert_t {
  const char* title_key = "";
  const char* message_key = "";
  // Translation keys, the first the default button.
  std::vector<const char*> button_keys;
};

// Shows the alert, modal to `parent`'s window (application-modal without
// one); `done` gets the index of the pressed button, -1 when the alert was
// closed otherwise, once. The alert deletes itself.
QMessageBox* show_alert(QWidget* parent, app::i_ui_texts_t& texts, const alert_t& alert,
                        std::function<void(int)> done);

}  // namespace ui
