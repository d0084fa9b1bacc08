#include "ui/settings/acl_editor.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

namespace {
QString qt(const std::string& text) { return QString::fromUtf8(text.c_str()); }
}  // namespace

acl_editor_t::acl_editor_t(config::config_provider_t* provider, app::i_ui_texts_t& texts,
                           QWidget* parent)
    : QDialog(parent), model_(provider) {
  setObjectName(QStringLiteral("acl_editor"));
  auto* layout = new QVBoxLayout(this);
  switch_ = new QCheckBox(ui_text(texts, "tq.cfg.sec.acl.restrict_access"));
  layout->addWidget(switch_);
  layout->addWidget(new QLabel(ui_text(texts, "tq.cfg.sec.acl")));
  list_ = new QListWidget;
  layout->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  add_ = new QToolButton;
  add_->setText(QStringLiteral("+"));
  remove_ = new QToolButton;
  remove_->setText(QStringLiteral("-"));
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  auto* hint = new QLabel(ui_text(texts, "tq.cfg.sec.acl.hint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  close_ = new QPushButton(ui_text(texts, "tq.cfg.close"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close_);
  layout->addLayout(bottom);

  model_.set_rows(this);
  switch_->setChecked(model_.enabled());
  switch_->setEnabled(!model_.locked());
  reload();
  enable_controls(switch_->isChecked() && !model_.locked());

  connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
    model_.set_enabled(on);
    enable_controls(on);
  });
  connect(add_, &QToolButton::clicked, this, [this] {
    handle_insert();
    enable_controls(switch_->isChecked());
  });
  connect(remove_, &QToolButton::clicked, this, [this] {
    handle_remove();
    enable_controls(switch_->isChecked());
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { handle_insert(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void acl_editor_t::reload() {
  list_->clear();
  for (const std::string& entry : model_.entries()) {
    auto* item = new QListWidgetItem(qt(entry), list_);
    if (entry.empty()) empty_entry_added(static_cast<std::size_t>(list_->row(item)));
  }
}

void acl_editor_t::enable_controls(bool on) {
  list_->setEnabled(on);
  add_->setEnabled(on);
  remove_->setEnabled(on && !model_.entries().empty());
}

QLineEdit* acl_editor_t::new_entry_field() const {
  if (!model_.adding() || list_->count() == 0) return nullptr;
  return qobject_cast<QLineEdit*>(list_->itemWidget(list_->item(list_->count() - 1)));
}

void acl_editor_t::handle_insert() {
  if (!model_.adding()) {
    model_.insert_empty_entry();
    return;
  }
  QLineEdit* field = new_entry_field();
  if (field != nullptr && !field->text().isEmpty()) field_done(field, true);
}

void acl_editor_t::handle_remove() {
  QListWidgetItem* selected = list_->currentItem();
  if (model_.adding()) {
    model_.remove_entry(std::string());
    return;
  }
  if (selected == nullptr || !selected->isSelected()) return;
  model_.remove_entry(selected->text().toUtf8().toStdString());
}

void acl_editor_t::field_done(QLineEdit* field, bool by_return) {
  if (!model_.adding()) return;
  if (by_return) {
    model_.add_entry(field->text().toUtf8().toStdString());
  } else {
    model_.remove_empty_entry();
  }
}

void acl_editor_t::empty_entry_added(std::size_t row) {
  const int at = static_cast<int>(row);
  if (list_->count() <= at) new QListWidgetItem(list_);
  QListWidgetItem* item = list_->item(at);
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("new_entry"));
  list_->setItemWidget(item, field);
  list_->setCurrentItem(item);
  list_->scrollToItem(item);
  // Return stores; leaving the field any other way drops the row.
  // Return also ends the editing, which must not count as leaving.
  connect(field, &QLineEdit::returnPressed, this, [this, field] {
    field->setProperty("returned", true);
    field_done(field, true);
  });
  connect(field, &QLineEdit::editingFinished, this, [this, field] {
    if (field->property("returned").toBool()) {
      field->setProperty("returned", false);
      return;
    }
    field_done(field, false);
  });
  QTimer::singleShot(100, field, [field] { field->setFocus(); });
}

void acl_editor_t::entry_removed(std::size_t row) { delete list_->takeItem(static_cast<int>(row)); }

void acl_editor_t::entry_reloaded(std::size_t row) {
  QListWidgetItem* item = list_->item(static_cast<int>(row));
  if (item == nullptr) return;
  QWidget* field = list_->itemWidget(item);
  list_->removeItemWidget(item);
  if (field != nullptr) field->deleteLater();
  const std::vector<std::string>& entries = model_.entries();
  if (row < entries.size()) item->setText(qt(entries[row]));
}

void acl_editor_t::select_entry(std::size_t row) {
  QListWidgetItem* item = list_->item(static_cast<int>(row));
  if (item == nullptr) return;
  list_->clearSelection();
  list_->setCurrentItem(item);
  item->setSelected(true);
  list_->scrollToItem(item);
}

}  // namespace ui
