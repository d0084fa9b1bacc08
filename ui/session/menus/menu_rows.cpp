#include "ui/session/menus/menu_rows.h"

#include <QFile>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// A key equivalent's character to Qt's key: function keys, Return and
// Backspace by their private code points, letters as the upper case key.
int qt_key_of(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 0xF704 && u <= 0xF70F) return Qt::Key_F1 + (u - 0xF704);
  if (u == 0x000A || u == 0x000D) return Qt::Key_Return;
  if (u == 0x0008) return Qt::Key_Backspace;
  if (u == 0x001B) return Qt::Key_Escape;
  return c.toUpper().unicode();
}

QString titled(const QString& title, const char* suffix_key, app::i_ui_texts_t& texts) {
  QString out;
  fill_placeholders(QStringLiteral("%@ (%@)"), {title, ui_text(texts, suffix_key)}, out);
  return out;
}

}  // namespace

QIcon menu_image(const QString& name) {
  if (name.isEmpty()) return {};
  // The program's own pictures only: a desktop icon theme is not searched
  // (slow on first use, and its pictures are not ours).
  const QString path = QStringLiteral(":/menus/%1.png").arg(name);
  return QFile::exists(path) ? QIcon(path) : QIcon();
}

QKeySequence key_sequence_for(const QString& key, std::uint32_t modifiers) {
  if (key.isEmpty()) return {};
  const QChar c = key.at(0);
  int combined = qt_key_of(c);
  // Command is the desktop's shortcut key, Ctrl; Control is then Super.
  if (modifiers & key_command) combined |= Qt::ControlModifier;
  if (modifiers & key_option) combined |= Qt::AltModifier;
  if (modifiers & key_control) combined |= Qt::MetaModifier;
  if ((modifiers & key_shift) || (c.isLetter() && c.isUpper())) combined |= Qt::ShiftModifier;
  return QKeySequence(combined);
}

void load_menu_rows(QMenu& menu, const std::vector<menu_row_t>& rows, app::i_ui_texts_t& texts) {
  for (const menu_row_t& row : rows) {
    if (row.separator) {
      menu.addSeparator();
      continue;
    }
    QString title = row.title;
    if (row.unsupported) {
      title = titled(title, "tq.menu.unsupported", texts);
    } else if (row.disallowed) {
      title = titled(title, "tq.menu.disallowed", texts);
    }
    // Indentation has no place in a Qt menu: the title is moved in.
    if (row.indentation > 0) title = QString(row.indentation * 4, QChar(' ')) + title;
    auto* action = new QAction(title, &menu);
    if (row.action) {
      auto handler = row.action;
      QObject::connect(action, &QAction::triggered, action, [handler, action] { handler(action); });
    }
    if (!row.image.isEmpty()) {
      action->setProperty(row_image_property, row.image);
      const QIcon icon = menu_image(row.image);
      if (!icon.isNull()) action->setIcon(icon);
    }
    if (!row.image_file.isNull()) action->setIcon(row.image_file);
    if (row.tag) action->setProperty(row_tag_property, *row.tag);
    action->setVisible(!row.hidden);
    action->setEnabled(row.enabled);
    if (!row.unsupported && row.state) {
      action->setCheckable(true);
      action->setChecked(*row.state);
    }
    std::uint32_t modifiers = row.modifiers.value_or(key_command);
    if (!row.tooltip.isEmpty()) action->setToolTip(row.tooltip);
    if (row.alternate) {
      modifiers = key_command | key_option;
      action->setProperty(row_alternate_property, true);
      // Shown in the primary's place only while Alt is held.
      action->setVisible(false);
    }
    action->setProperty(row_modifiers_property, modifiers);
    action->setShortcut(key_sequence_for(row.key_equivalent, modifiers));
    menu.addAction(action);
  }
}

QAction* item_from_array(QMenu& menu, const QStringList& row, const named_actions_t& actions) {
  if (row.isEmpty() || row.at(0) == QLatin1String("----")) return menu.addSeparator();
  auto* action = new QAction(row.at(0), &menu);
  if (row.size() >= 3 && !row.at(2).isEmpty()) {
    auto found = actions.find(row.at(2));
    if (found != actions.end()) {
      auto handler = found->second;
      QObject::connect(action, &QAction::triggered, action, [handler] { handler(); });
    }
  }
  std::uint32_t modifiers = key_command;
  if (row.size() > 4) {
    modifiers = key_option;
    action->setProperty(row_alternate_property, true);
    action->setVisible(false);
  }
  action->setProperty(row_modifiers_property, modifiers);
  if (row.size() >= 4) action->setShortcut(key_sequence_for(row.at(3), modifiers));
  if (row.size() >= 2 && !row.at(1).isEmpty()) {
    action->setProperty(row_image_property, row.at(1));
    action->setIcon(menu_image(row.at(1)));
  }
  menu.addAction(action);
  return action;
}

std::function<void(QAction*)> named_row_action(const named_actions_t& actions, const char* name) {
  auto found = actions.find(QString::fromLatin1(name));
  if (found == actions.end()) return {};
  auto run = found->second;
  return [run](QAction*) { run(); };
}

QMenu* menu_from_arrays(const std::vector<QStringList>& rows, const named_actions_t& actions,
                        QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const QStringList& row : rows) item_from_array(*menu, row, actions);
  return menu;
}

}  // namespace ui
