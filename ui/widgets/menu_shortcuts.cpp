#include "ui/widgets/menu_shortcuts.h"

#include <QAction>
#include <QKeySequence>

namespace ui {

namespace {

constexpr const char* stored_shortcut = "korvane_stored_shortcut";

}  // namespace

void set_shortcuts_enabled(QMenu& menu, bool enabled) {
  for (QAction* action : menu.actions()) {
    if (QMenu* sub = action->menu()) set_shortcuts_enabled(*sub, enabled);
    if (enabled) {
      const QVariant stored = action->property(stored_shortcut);
      if (stored.isValid()) action->setShortcut(stored.value<QKeySequence>());
      continue;
    }
    // A second switch-off keeps the first stash.
    if (!action->shortcut().isEmpty() || !action->property(stored_shortcut).isValid())
      action->setProperty(stored_shortcut, QVariant::fromValue(action->shortcut()));
    action->setShortcut(QKeySequence());
  }
}

}  // namespace ui
