#pragma once
// The small pieces the setting pages share: a radio group over one
// unsigned setting, and texts of the store as Qt texts.

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/strings/string.h"
#include "config/i18n/translation_source.h"

class QLayout;
class QWidget;

namespace ui {

class choice_group_t {
 public:
  explicit choice_group_t(QObject* parent);

  QRadioButton* add(const QString& title, uint32_t value, QLayout* layout);
  // Every button off, then the one of `value` on (none for other values).
  void show(uint32_t value);
  void set_enabled(bool enabled);
  // The value of the button that is on; false when none is.
  bool checked_value(uint32_t& value) const;
  QButtonGroup* group() const { return group_; }
  QRadioButton* button(uint32_t value) const;

 private:
  QButtonGroup* group_;
  std::vector<std::pair<QRadioButton*, uint32_t>> buttons_;
};

// Asks for a folder (or, with `folders` false, a file of the type) starting
// in `start`; the empty text when cancelled. Tests put their own in.
using path_chooser_t = std::function<QString(QWidget* parent, const QString& start, bool folders,
                                             const QString& file_type)>;
// The chooser over QFileDialog; `prompt`, when given, names its accept
// button.
QString choose_path(QWidget* parent, const QString& start, bool folders, const QString& file_type,
                    const QString& prompt = QString());
// The chooser whose folder choice says `prompt` on its accept button.
path_chooser_t folder_prompt_chooser(const QString& prompt);

// A flat, underlined button that reads as a link.
QPushButton* make_link_button(const QString& text);
// A button back to the login, with the desktop's go-back image.
QPushButton* make_back_button(const QString& text);
// The link of `key` from the link table with the program's tracking
// parameters and no campaign; invalid when the table has none.
QUrl tracked_link(app::i_ui_texts_t& texts, const char* key);

inline QString qtext(const base::string_t& text) { return QString::fromUtf8(text.c_str()); }
inline base::string_t store_text(const QString& text) {
  return base::string_t(text.toUtf8().constData());
}

}  // namespace ui
