#pragma once
// A window toolbar whose shown items are set from a list of identifiers.
// Each item is defined once (an action, or a widget in an action of its
// own) and appended, removed or found by its identifier. A toolbar's name
// is the identifier it was made with, its class and a number from the
// process's `toolbar_numbers_t`, so two toolbars never share one.

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <map>

namespace ui {

// The numbering of toolbars, one per process (the window host's).
class toolbar_numbers_t {
 public:
  int take() { return next_.fetch_add(1); }

 private:
  std::atomic<int> next_{0};
};

class lazy_toolbar_t : public QToolBar {
 public:
  static constexpr const char* flexible_space = "NSToolbarFlexibleSpaceItem";

  lazy_toolbar_t(const QString& identifier, const char* class_name, toolbar_numbers_t& numbers,
                 QWidget* parent = nullptr);

  QString identifier() const { return objectName(); }

  // Defines the item `id` (taken by the toolbar). The flexible space is
  // defined by the toolbar itself.
  QAction* define_action(const QString& id, QAction* action);
  QAction* define_widget(const QString& id, QWidget* widget);

  void remove_all_items();
  void remove_item(const QString& id);
  // Unknown identifiers are skipped.
  void append_item(const QString& id);
  void append_flex() { append_item(flexible_space); }
  QStringList shown_items() const;
  void set_shown_items(const QStringList& ids);
  // The shown item `id`; null when it is not shown.
  QAction* item(const QString& id) const;
  // The item `id` shown or not; null when it was never defined.
  QAction* defined_item(const QString& id) const;

  // The button shown when the items do not fit, and the menu it opens:
  // one entry per item left out, acting as the item does.
  QToolButton* overflow_button() const;
  QMenu* overflow_menu() const { return overflow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill_overflow();

  std::map<QString, QAction*> items_;
  QMenu* overflow_ = nullptr;
};

}  // namespace ui
