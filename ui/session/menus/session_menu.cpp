#include "ui/session/menus/session_menu.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include "ui/widgets/menu_shortcuts.h"

namespace ui {

namespace {

constexpr const char* row_hidden = "korvane_row_hidden";

}  // namespace

session_menu_t::session_menu_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QMenu(parent), texts_(texts) {
  QObject::connect(this, &QMenu::aboutToShow, this, [this] {
    rebuild();
    // Alt held as the menu opens shows the alternates at once.
    show_alternates((QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0);
  });
  QObject::connect(this, &QMenu::aboutToHide, this, [this] { show_alternates(false); });
}

void session_menu_t::set_shortcuts_on(bool on) {
  shortcuts_on_ = on;
  set_shortcuts_enabled(*this, on);
}

void session_menu_t::show_alternates(bool shown) {
  alternates_shown_ = shown;
  const QList<QAction*> items = actions();
  for (int i = 1; i < items.size(); ++i) {
    if (!items[i]->property(row_alternate_property).toBool()) continue;
    QAction* primary = items[i - 1];
    // A primary the rows hid stays hidden with its alternate.
    if (!primary->property(row_hidden).isValid())
      primary->setProperty(row_hidden, !primary->isVisible());
    const bool primary_hidden = primary->property(row_hidden).toBool();
    items[i]->setVisible(shown && !primary_hidden);
    primary->setVisible(!shown && !primary_hidden);
  }
}

// Where each item shows on the screen: the log tells a person (and the
// two-machine test) what the opened menu offered and where.
void session_menu_t::showEvent(QShowEvent* event) {
  QMenu::showEvent(event);
  QStringList items;
  for (QAction* action : actions()) {
    if (action->isSeparator() || !action->isVisible() || action->text().isEmpty()) continue;
    const QPoint centre = mapToGlobal(actionGeometry(action).center());
    items << QStringLiteral("%1%2=%3,%4")
                 .arg(action->text().trimmed(), action->isEnabled() ? "" : " (off)")
                 .arg(centre.x())
                 .arg(centre.y());
  }
  logger_.info("The %s menu opens: %s", title().toUtf8().constData(),
               items.join(QStringLiteral("; ")).toUtf8().constData());
}

void session_menu_t::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Alt) {
    show_alternates(true);
    event->accept();
    return;
  }
  QMenu::keyPressEvent(event);
}

void session_menu_t::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Alt) {
    show_alternates(false);
    event->accept();
    return;
  }
  QMenu::keyReleaseEvent(event);
}

void session_menu_t::load(const std::vector<menu_row_t>& rows) {
  clear();
  append(rows);
}

void session_menu_t::append(const std::vector<menu_row_t>& rows) {
  load_menu_rows(*this, rows, texts_);
  if (!shortcuts_on_) set_shortcuts_enabled(*this, false);
  if (alternates_shown_) show_alternates(true);
}

}  // namespace ui
