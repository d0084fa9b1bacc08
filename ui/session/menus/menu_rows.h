#pragma once
// Menus declared as data: one row per item, turned into actions by one
// routine. A row leaves a field at its default when the item has no such
// property. Key equivalents are Ctrl+key (the Command key's place), the
// desktop's own scheme; the session window keeps the keys it sends to the
// remote side from them.

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

// The modifier bits rows carry (the stored form of the settings and the
// wire): Shift, Control (Super), Option (Alt) and Command (Ctrl).
enum key_modifier_t : std::uint32_t {
  key_shift = 0x20000,
  key_control = 0x40000,
  key_option = 0x80000,
  key_command = 0x100000,
};

struct menu_row_t {
  bool separator = false;
  // Already translated.
  QString title;
  // The peer cannot do it: a suffix, and no check mark whatever `state`
  // says. Disallowed counts only when it is supported.
  bool unsupported = false;
  bool disallowed = false;
  QString key_equivalent;
  std::function<void(QAction*)> action;
  // A resource image name; one that resolves to nothing gives no image.
  QString image;
  QIcon image_file;
  std::optional<int> tag;
  bool hidden = false;
  bool enabled = true;
  // Absent: the item shows no check mark place.
  std::optional<bool> state;
  int indentation = 0;
  std::optional<std::uint32_t> modifiers;
  QString tooltip;
  // An alternate of the row before: shown in its place while Alt is held,
  // with the modifiers Command + Option.
  bool alternate = false;
};

// A separator row.
inline menu_row_t separator_row() {
  menu_row_t row;
  row.separator = true;
  return row;
}

// Appends one action per row, in order; existing actions stay.
void load_menu_rows(QMenu& menu, const std::vector<menu_row_t>& rows, app::i_ui_texts_t& texts);

// The shortcut of a key equivalent with its modifiers ("f" with Command is
// Ctrl+F; a capital letter adds Shift); empty for an empty key.
QKeySequence key_sequence_for(const QString& key, std::uint32_t modifiers);

// Array rows: title ("----" a separator), image name, action name, key
// equivalent, and any fifth element for an alternate with Option. The
// action name is looked up in `actions`; an unknown or empty one gives an
// item without an action.
using named_actions_t = std::map<QString, std::function<void()>>;
QAction* item_from_array(QMenu& menu, const QStringList& row, const named_actions_t& actions);
// A row's action that runs the named one; none when `actions` lacks it.
std::function<void(QAction*)> named_row_action(const named_actions_t& actions, const char* name);
// A new plain menu of such rows (taken by `parent` when given).
QMenu* menu_from_arrays(const std::vector<QStringList>& rows, const named_actions_t& actions,
                        QWidget* parent = nullptr);

// Row properties the actions keep for tests and for the alternates.
inline constexpr const char* row_tag_property = "korvane_tag";
inline constexpr const char* row_alternate_property = "korvane_alternate";
inline constexpr const char* row_image_property = "korvane_image";
inline constexpr const char* row_modifiers_property = "korvane_modifiers";

// The image of a resource name (":/menus/NAME.png"); null when there is
// none.
QIcon menu_image(const QString& name);

}  // namespace ui
