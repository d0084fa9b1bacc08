#pragma once
// A walk over a window as a person sees it: every visible text resolved
// (nothing that looks like a translation key or a result name), every label
// and button wide enough for its text, the window inside the screen's
// available area, and every enabled control wired to something.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/widgets/english_table_test_util.h"

namespace ui::testing {

// How many receivers a signal has. The pointer to the protected member is
// taken through a class of our own, so no object is cast to it.
class signal_receivers_t : public QObject {
 public:
  static int count(const QObject& object, const char* signal) {
    using receivers_t = int (QObject::*)(const char*) const;
    const receivers_t receivers = &signal_receivers_t::receivers;
    return (object.*receivers)(signal);
  }
};

class window_walk_t {
 public:
  explicit window_walk_t(std::string name) : name_(std::move(name)) {
    for (const auto& [key, value] : english_table()) keys_[key] = QString::fromStdString(value);
  }

  // Everything found in `root` and the widgets below it. A test's table
  // that answers a key with itself shows keys: for the fit, each such text
  // is replaced by the program's English one and the layouts are run again;
  // the keys are put back afterwards.
  std::vector<std::string> walk(QWidget& root) {
    // The screen is checked where a test gave it its size (KORVANE_UI_SCREEN).
    if (root.isWindow() && !qEnvironmentVariableIsEmpty("KORVANE_UI_SCREEN")) check_screen(root);
    check_text(root.windowTitle(), "window title", root);
    std::vector<QWidget*> widgets{&root};
    for (QWidget* child : root.findChildren<QWidget*>()) {
      if (child->isVisibleTo(&root) && !child->isWindow()) widgets.push_back(child);
    }
    for (const QWidget* widget : widgets) check_widget_texts(*widget);
    const std::vector<std::function<void()>> undo = read_as_english(widgets);
    settle_layouts();
    for (const QWidget* widget : widgets) {
      if (const auto* label = qobject_cast<const QLabel*>(widget)) check_label_fit(*label);
      if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) check_button(*button);
      if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) check_items_fit(*view);
    }
    for (const auto& put_back : undo) put_back();
    settle_layouts();
    return found_;
  }

  // A text that is a key of no table, or a result's name, shown as it is.
  bool looks_like_key(const QString& text) const {
    static const QRegularExpression key(QStringLiteral("^[a-z][a-z0-9_]*(\\.[a-z0-9_]+){2,}$"));
    static const QRegularExpression result(QStringLiteral("\\bresult_[a-z0-9_]+\\b"));
    const QString trimmed = text.trimmed();
    if (result.match(trimmed).hasMatch()) return true;
    if (!key.match(trimmed).hasMatch()) return false;
    // A test's table that answers a key with itself shows the program's keys;
    // the program's own table translates them.
    return keys_.count(trimmed.toStdString()) == 0;
  }

  // What a person reads in place of `text`: the program's English text of
  // a key a test's table shows as it is.
  QString as_read(const QString& text) const {
    const auto found = keys_.find(text.toStdString());
    return found == keys_.end() ? text : found->second;
  }

 private:
  static std::string describe(const QObject& object) {
    std::string out = object.metaObject()->className();
    if (!object.objectName().isEmpty()) out += " '" + object.objectName().toStdString() + "'";
    return out;
  }
  void fault(const std::string& what) { found_.push_back(name_ + ": " + what); }

  std::vector<std::function<void()>> read_as_english(const std::vector<QWidget*>& widgets) {
    std::vector<std::function<void()>> undo;
    for (QWidget* widget : widgets) {
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = label->text();
        if (as_read(text) == text) continue;
        label->setText(as_read(text));
        undo.push_back([label, text] { label->setText(text); });
      } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const QString text = button->text();
        if (as_read(text) == text) continue;
        button->setText(as_read(text));
        undo.push_back([button, text] { button->setText(text); });
      } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        const QString text = box->title();
        if (as_read(text) == text) continue;
        box->setTitle(as_read(text));
        undo.push_back([box, text] { box->setTitle(text); });
      }
    }
    return undo;
  }
  static void settle_layouts() {
    for (int round = 0; round < 4; ++round)
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }

  void check_text(const QString& text, const char* where, const QObject& owner) {
    if (text.isEmpty()) return;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (looks_like_key(line))
        fault(std::string("raw key \"") + line.toStdString() + "\" as " + where + " of " +
              describe(owner));
    }
  }

  // A window of the program (one with a title, or a dialog) that is shown:
  // its frame lies on the screen's available area, or at least it could
  // (its minimum size fits) and its corner is on it. A page or a strip a
  // test shows on its own is placed by the window that holds it.
  void check_screen(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr || !window.isVisible()) return;
    if (window.windowTitle().isEmpty() && qobject_cast<const QDialog*>(&window) == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height();
    if ((fits && !area.contains(frame)) || !area.contains(frame.topLeft()))
      fault("window " + describe(window) + " at " + rect_text(frame) + " outside the screen " +
            rect_text(area));
    if (least.width() > area.width() || least.height() > area.height())
      fault("window " + describe(window) + " needs at least " + std::to_string(least.width()) +
            "x" + std::to_string(least.height()) + ", more than the screen " + rect_text(area));
  }
  static std::string rect_text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
  }

  void check_widget_texts(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
      const QString text = label->text();
      check_text(Qt::mightBeRichText(text) ? plain(text) : text, "label", *label);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
      check_text(button->text(), "button", *button);
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
      check_text(edit->placeholderText(), "placeholder", *edit);
      check_text(edit->text(), "text", *edit);
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget))
      check_text(box->title(), "title", *box);
    if (const auto* tabs = qobject_cast<const QTabBar*>(&widget))
      for (int i = 0; i < tabs->count(); ++i) check_text(tabs->tabText(i), "tab", *tabs);
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
      for (int i = 0; i < combo->count(); ++i) check_text(combo->itemText(i), "item", *combo);
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) check_view(*view);
    if (const auto* menu = qobject_cast<const QMenu*>(&widget)) check_actions(*menu);
    for (const QAction* action : widget.actions()) check_text(action->text(), "action", *action);
  }

  void check_label_fit(const QLabel& label) {
    const QString text = label.text();
    if (text.isEmpty() || Qt::mightBeRichText(text) || label.textFormat() == Qt::RichText) return;
    const QRect room = label.contentsRect().adjusted(label.margin(), label.margin(),
                                                     -label.margin(), -label.margin());
    const int indent = label.indent() > 0 ? label.indent() : 0;
    if (label.wordWrap()) {
      const int needed = label.heightForWidth(label.width());
      if (needed > label.height() + 1)
        fault("label " + describe(label) + " \"" + text.toStdString() + "\" needs " +
              std::to_string(needed) + " px of height, has " + std::to_string(label.height()));
      return;
    }
    const QFontMetrics metrics = label.fontMetrics();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      const int needed = metrics.horizontalAdvance(line) + indent;
      if (needed > room.width() + 1)
        fault("label " + describe(label) + " \"" + line.toStdString() + "\" needs " +
              std::to_string(needed) + " px, has " + std::to_string(room.width()));
    }
  }
  static QString plain(const QString& rich) {
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText();
  }

  void check_button(const QAbstractButton& button) {
    const auto* tool = qobject_cast<const QToolButton*>(&button);
    const bool text_shown = !button.text().isEmpty() &&
                            (tool == nullptr || tool->toolButtonStyle() != Qt::ToolButtonIconOnly ||
                             tool->icon().isNull());
    int needed = button.sizeHint().width();
    if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
      // A push button's hint is at least a style's minimum (80 px): what
      // its text needs is the text, its icon and the margins.
      const QStyle* style = push->style();
      const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
      const int room = push->fontMetrics().horizontalAdvance(push->text()) + icon +
                       2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
      needed = std::min(needed, room);
    }
    if (text_shown && button.width() + 1 < needed)
      fault("button " + describe(button) + " \"" + button.text().toStdString() + "\" needs " +
            std::to_string(needed) + " px, has " + std::to_string(button.width()));
    if (button.isEnabled() && !acts(button))
      fault("enabled button " + describe(button) + " \"" + button.text().toStdString() +
            "\" with no action");
  }

  static bool acts(const QAbstractButton& button) {
    // A check box or radio button holds a choice read later.
    if (button.isCheckable()) return true;
    if (const auto* push = qobject_cast<const QPushButton*>(&button); push && push->menu())
      return true;
    if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
      if (tool->menu() != nullptr) return true;
      if (tool->defaultAction() != nullptr && action_acts(*tool->defaultAction())) return true;
    }
    if (button.group() != nullptr && signals_of(*button.group()) > 0) return true;
    if (qobject_cast<const QDialogButtonBox*>(button.parentWidget()) != nullptr) return true;
    return signal_receivers_t::count(button, SIGNAL(clicked(bool))) +
               signal_receivers_t::count(button, SIGNAL(pressed())) +
               signal_receivers_t::count(button, SIGNAL(released())) +
               signal_receivers_t::count(button, SIGNAL(toggled(bool))) >
           0;
  }
  static int signals_of(const QButtonGroup& group) {
    return signal_receivers_t::count(group, SIGNAL(buttonClicked(QAbstractButton*))) +
           signal_receivers_t::count(group, SIGNAL(idClicked(int))) +
           signal_receivers_t::count(group, SIGNAL(buttonToggled(QAbstractButton*, bool))) +
           signal_receivers_t::count(group, SIGNAL(idToggled(int, bool)));
  }
  static bool action_acts(const QAction& action) {
    if (action.menu() != nullptr || action.isCheckable()) return true;
    if (signal_receivers_t::count(action, SIGNAL(triggered(bool))) +
            signal_receivers_t::count(action, SIGNAL(toggled(bool))) >
        0)
      return true;
    if (action.actionGroup() != nullptr &&
        signal_receivers_t::count(*action.actionGroup(), SIGNAL(triggered(QAction*))) > 0)
      return true;
    for (const QObject* owner : action.associatedObjects()) {
      if (const auto* menu = qobject_cast<const QMenu*>(owner);
          menu && signal_receivers_t::count(*menu, SIGNAL(triggered(QAction*))) > 0)
        return true;
    }
    return false;
  }

  void check_actions(const QMenu& menu) {
    for (const QAction* action : menu.actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      check_text(action->text(), "menu item", menu);
      if (action->isEnabled() && !action_acts(*action))
        fault("enabled menu item \"" + action->text().toStdString() + "\" of " + describe(menu) +
              " with no action");
    }
  }

  void check_view(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (model == nullptr) return;
    // The first rows and columns only: a view of thousands of rows shows
    // the same texts again.
    const int rows = std::min(model->rowCount(), 200);
    const int columns = std::min(model->columnCount(), 20);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column)
        check_text(model->index(row, column).data(Qt::DisplayRole).toString(), "item", view);
  }

  // The items a view shows, in the order shown: a tree's expanded rows, a
  // list's or table's rows; the first 200 only.
  static std::vector<QModelIndex> shown_rows(const QAbstractItemView& view) {
    std::vector<QModelIndex> rows;
    const QAbstractItemModel* model = view.model();
    if (const auto* tree = qobject_cast<const QTreeView*>(&view)) {
      for (QModelIndex at = model->index(0, 0); at.isValid() && rows.size() < 200;
           at = tree->indexBelow(at))
        rows.push_back(at);
      return rows;
    }
    for (int row = 0; row < std::min(model->rowCount(), 200); ++row)
      rows.push_back(model->index(row, 0));
    return rows;
  }

  // Each item drawn by the stock delegate has room for its text: a wrapping
  // view's text fits the cell's height once wrapped, another's its width,
  // unless its tool tip gives the whole text. Custom delegates draw as they
  // choose and are left alone.
  void check_items_fit(const QAbstractItemView& view) {
    const QAbstractItemModel* model = view.model();
    if (model == nullptr || !view.isVisible()) return;
    const bool wraps = view.property("wordWrap").toBool();
    for (const QModelIndex& first : shown_rows(view)) {
      const int columns = std::min(model->columnCount(first.parent()), 20);
      for (int column = 0; column < columns; ++column) {
        const QModelIndex index = first.sibling(first.row(), column);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = view.visualRect(index);
        if (text.isEmpty() || cell.width() <= 0 || cell.height() <= 0) continue;
        const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
        if (delegate == nullptr || delegate->metaObject() != &QStyledItemDelegate::staticMetaObject)
          continue;
        const QVariant font_data = index.data(Qt::FontRole);
        const QFont font = font_data.isValid() ? font_data.value<QFont>() : view.font();
        const QFontMetrics metrics(font);
        // A key a test's table shows is measured as the English text it stands for.
        const QString read = as_read(text);
        // What the stock delegate asks of the style for the text and icon,
        // whatever size hint the model gives the row.
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.font = font;
        option.fontMetrics = metrics;
        option.text = read;
        option.features |= QStyleOptionViewItem::HasDisplay;
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull()) {
          const int icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
          option.features |= QStyleOptionViewItem::HasDecoration;
          option.icon = decoration.value<QIcon>();
          option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(icon, icon);
        }
        const int needed = view.style()
                               ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view)
                               .width();
        if (needed <= cell.width() + 1) continue;
        const std::string where = "item \"" + read.toStdString() + "\" of " + describe(view);
        if (wraps) {
          // The text's own room is the cell less what the icon and margins take.
          const int room = cell.width() - (needed - metrics.horizontalAdvance(read));
          const QRect wrapped =
              metrics.boundingRect(QRect(0, 0, std::max(room, 1), 100000), Qt::TextWordWrap, read);
          if (wrapped.width() > room + 1 || wrapped.height() > cell.height() + 1)
            fault(where + " wraps into " + std::to_string(wrapped.width()) + "x" +
                  std::to_string(wrapped.height()) + " px, its cell has " +
                  std::to_string(std::max(room, 0)) + "x" + std::to_string(cell.height()));
          continue;
        }
        if (index.data(Qt::ToolTipRole).toString().contains(read)) continue;
        fault(where + " needs " + std::to_string(needed) + " px, has " +
              std::to_string(cell.width()));
      }
    }
  }

  std::string name_;
  std::map<std::string, QString> keys_;
  std::vector<std::string> found_;
};

// Fails the running test on each thing the walk finds.
inline void expect_window_walk(const QWidget& widget, const char* name) {
  for (const std::string& fault : window_walk_t(name).walk(const_cast<QWidget&>(widget)))
    ADD_FAILURE() << fault;
}

}  // namespace ui::testing
