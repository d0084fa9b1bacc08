#pragma once
// The installer role's menu bar, on its window (Linux has no global menu
// bar): one menu titled with the product's name, holding Quit (Ctrl+Q),
// which closes the window as its close button does (the view cancels).

class QWidget;

namespace app {
class i_ui_texts_t;
}

namespace ui {

// Puts the bar on top of `window`'s layout (a window without one gets
// none); the bar is the window's.
void attach_installer_menu(QWidget& window, app::i_ui_texts_t& texts);

}  // namespace ui
