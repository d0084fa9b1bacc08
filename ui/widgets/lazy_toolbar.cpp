#include "ui/widgets/lazy_toolbar.h"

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
