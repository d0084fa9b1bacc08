#pragma once
// The shortcut stash: while the keyboard goes to a remote machine the menus
// give up their shortcuts (submenus too) and take them back afterwards.

#include <QMenu>

namespace ui {

// Off: every action's shortcut is kept aside and cleared; on: put back.
void set_shortcuts_enabled(QMenu& menu, bool enabled);

}  // namespace ui
