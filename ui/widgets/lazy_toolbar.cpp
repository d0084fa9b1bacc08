#include "ui/widgets/lazy_toolbar.h"

#include <QKeyEvent>
#include <QWidgetAction>

namespace ui {

lazy_toolbar_t::lazy_toolbar_t(const QString& identifier, const char* class_name,
                               toolbar_numbers_t& numbers, QWidget* parent)
    : QToolBar(parent) {
  setObjectName(QStringLiteral("%1_%2_%3")
                    .arg(identifier, QString::fromUtf8(class_name))
                    .arg(numbers.take()));
  setMovable(false);
  setFloatable(false);
  setContextMenuPolicy(Qt::PreventContextMenu);
  auto* space = new QWidget(this);
  space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  define_widget(flexible_space, space);
  // Outside a main window Qt's extension button opens a menu of the left
  // out actions, where the widget items show as empty entries: it opens
  // ours instead, whatever menu Qt gives it.
  overflow_ = new QMenu(this);
  connect(overflow_, &QMenu::aboutToShow, this, [this] { fill_overflow(); });
  if (QToolButton* button = overflow_button()) button->installEventFilter(this);
}

bool lazy_toolbar_t::eventFilter(QObject* watched, QEvent* event) {
  QToolButton* button = overflow_button();
  if (watched != button || button == nullptr) return QToolBar::eventFilter(watched, event);
  const bool pressed = event->type() == QEvent::MouseButtonPress ||
                       (event->type() == QEvent::KeyPress &&
                        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return));
  if (!pressed) return QToolBar::eventFilter(watched, event);
  overflow_->popup(button->mapToGlobal(QPoint(0, button->height())));
  return true;
}

QToolButton* lazy_toolbar_t::overflow_button() const {
  return findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                 Qt::FindDirectChildrenOnly);
}

void lazy_toolbar_t::fill_overflow() {
  overflow_->clear();
  for (QAction* action : actions()) {
    QWidget* shown = widgetForAction(action);
    if (shown == nullptr || shown->isVisible() || action->objectName() == flexible_space) continue;
    auto* widget_action = qobject_cast<QWidgetAction*>(action);
    auto* button = widget_action != nullptr
                       ? qobject_cast<QToolButton*>(widget_action->defaultWidget())
                       : nullptr;
    if (widget_action == nullptr) {
      overflow_->addAction(action);
    } else if (button != nullptr && button->menu() != nullptr) {
      QMenu* sub = button->menu();
      QAction* entry = overflow_->addMenu(sub);
      entry->setText(button->text());
      entry->setEnabled(button->isEnabled());
    } else if (button != nullptr) {
      QAction* entry = overflow_->addAction(button->icon(), button->text());
      entry->setEnabled(button->isEnabled());
      connect(entry, &QAction::triggered, button, &QAbstractButton::click);
    }
  }
}

QAction* lazy_toolbar_t::define_action(const QString& id, QAction* action) {
  action->setParent(this);
  action->setObjectName(id);
  items_[id] = action;
  return action;
}

QAction* lazy_toolbar_t::define_widget(const QString& id, QWidget* widget) {
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(widget);
  return define_action(id, action);
}

void lazy_toolbar_t::remove_all_items() {
  while (!actions().isEmpty()) removeAction(actions().front());
}

void lazy_toolbar_t::remove_item(const QString& id) {
  if (QAction* shown = item(id)) removeAction(shown);
}

void lazy_toolbar_t::append_item(const QString& id) {
  const auto found = items_.find(id);
  if (found == items_.end()) return;
  addAction(found->second);
}

QStringList lazy_toolbar_t::shown_items() const {
  QStringList ids;
  for (QAction* action : actions()) ids.push_back(action->objectName());
  return ids;
}

void lazy_toolbar_t::set_shown_items(const QStringList& ids) {
  remove_all_items();
  for (const QString& id : ids) append_item(id);
}

QAction* lazy_toolbar_t::item(const QString& id) const {
  for (QAction* action : actions()) {
    if (action->objectName() == id) return action;
  }
  return nullptr;
}

QAction* lazy_toolbar_t::defined_item(const QString& id) const {
  const auto found = items_.find(id);
  return found == items_.end() ? nullptr : found->second;
}

}  // namespace ui
