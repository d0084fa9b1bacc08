#include "ui/settings/page_controls.h"

#include <QApplication>
#include <QFileDialog>
#include <QLayout>
#include <QStyle>

#include "base/error/exception.h"
#include "config/store/derived_settings.h"

namespace ui {

choice_group_t::choice_group_t(QObject* parent) : group_(new QButtonGroup(parent)) {}

QRadioButton* choice_group_t::add(const QString& title, uint32_t value, QLayout* layout) {
  auto* button = new QRadioButton(title);
  group_->addButton(button);
  buttons_.emplace_back(button, value);
  if (layout != nullptr) layout->addWidget(button);
  return button;
}

void choice_group_t::show(uint32_t value) {
  // An exclusive group cannot turn its last button off.
  group_->setExclusive(false);
  for (const auto& [button, v] : buttons_) button->setChecked(v == value);
  group_->setExclusive(true);
}

void choice_group_t::set_enabled(bool enabled) {
  for (const auto& entry : buttons_) entry.first->setEnabled(enabled);
}

bool choice_group_t::checked_value(uint32_t& value) const {
  for (const auto& [button, v] : buttons_) {
    if (button->isChecked()) {
      value = v;
      return true;
    }
  }
  return false;
}

QRadioButton* choice_group_t::button(uint32_t value) const {
  for (const auto& [button, v] : buttons_) {
    if (v == value) return button;
  }
  return nullptr;
}

QString choose_path(QWidget* parent, const QString& start, bool folders, const QString& file_type,
                    const QString& prompt) {
  QFileDialog dialog(parent, QString(), start);
  if (folders) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("(*.%1)").arg(file_type));
  }
  if (!prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, prompt);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

path_chooser_t folder_prompt_chooser(const QString& prompt) {
  return [prompt](QWidget* parent, const QString& start, bool folders, const QString& file_type) {
    return choose_path(parent, start, folders, file_type, folders ? prompt : QString());
  };
}

QPushButton* make_link_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  QFont underlined = button->font();
  underlined.setUnderline(true);
  button->setFont(underlined);
  return button;
}

QPushButton* make_back_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowBack));
  return button;
}

QUrl tracked_link(app::i_ui_texts_t& texts, const char* key) {
  const base::url_t link = texts.link(key);
  if (link.is_invalid()) return {};
  try {
    const base::url_t tracked = app::share_link(link, base::string_t());
    return QUrl(QString::fromUtf8(tracked.to_string("/").c_str()));
  } catch (const base::exception_t&) {
    return {};  // no scheme, or a query of its own
  }
}

}  // namespace ui
