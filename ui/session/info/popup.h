#pragma once
// Popovers of the session window: a Qt::Popup widget that one action
// toggles, opened just below the control that asked for it.

#include <QWidget>

namespace ui {

// Closes `popup` when it is shown, else opens it below `anchor` (or where
// it is, without one). True when it is shown afterwards.
bool toggle_popup(QWidget& popup, const QWidget* anchor);

}  // namespace ui
