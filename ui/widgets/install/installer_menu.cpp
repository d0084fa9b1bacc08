#include "ui/widgets/install/installer_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "config/i18n/translation_source.h"
#include "ui/widgets/ui_text.h"

namespace ui {

void attach_installer_menu(QWidget& window, app::i_ui_texts_t& texts) {
  if (window.layout() == nullptr) return;
  auto* bar = new QMenuBar(&window);
  bar->setObjectName(QStringLiteral("installer_menu"));
  // The product's name, not translated.
  QMenu* app = bar->addMenu(QStringLiteral("Korvane"));
  QAction* quit = app->addAction(ui_text(texts, "tq.menu.osx_quit"));
  quit->setObjectName(QStringLiteral("tq.menu.osx_quit"));
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  QObject::connect(quit, &QAction::triggered, &window, [&window] { window.close(); });
  window.layout()->setMenuBar(bar);
}

}  // namespace ui
