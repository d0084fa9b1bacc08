/*
 * Builds the bar with one translated item per hook; a given parent owns the bar and the bar owns
 * its menus, so the caller has nothing to delete.
 */
#include "ui/accept/queue/accept_support_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

void add_item(QMenu& menu, app::i_ui_texts_t& texts, const char* key, const char* keys,
              const std::function<void()>& run) {
  QAction* action = menu.addAction(ui_text(texts, key));
  action->setObjectName(QString::fromLatin1(key));
  if (keys != nullptr) action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
  // The lambda holds its own copy of the hook, so the hooks struct may be gone when the item is
  // chosen. The menu as context ends the connection when it is destroyed.
  QObject::connect(action, &QAction::triggered, &menu, [run] {
    if (run) run();
  });
}

}  // namespace

QMenuBar* make_accept_support_menu(app::i_ui_texts_t& texts, accept_support_menu_hooks_t hooks,
                                   QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  bar->setObjectName(QStringLiteral("accept_support_menu"));
  // The product's name, not translated.
  QMenu* app = bar->addMenu(QStringLiteral("Korvane"));
  app->setObjectName(QStringLiteral("app"));
  add_item(*app, texts, "tq.menu.about", nullptr, hooks.about);
  add_item(*app, texts, "tq.menu.minimize", "Ctrl+M", hooks.minimize);
  add_item(*app, texts, "tq.menu.osx_quit", "Ctrl+Q", hooks.quit);
  QMenu* help = bar->addMenu(ui_text(texts, "tq.menu.help"));
  // The menu and its first item carry the same object name, so a lookup by name has to ask for the
  // type as well.
  help->setObjectName(QStringLiteral("tq.menu.help"));
  add_item(*help, texts, "tq.menu.help", nullptr, hooks.help_page);
  add_item(*help, texts, "tq.menu.osx.system_permissions_status", nullptr, hooks.permissions);
  return bar;
}

}  // namespace ui
