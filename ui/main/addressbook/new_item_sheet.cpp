#include "ui/main/addressbook/new_item_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

new_item_sheet_t::new_item_sheet_t(app::i_ui_texts_t& texts, const QString& label_text,
                                   const QString& placeholder_text, QWidget* parent)
    : QDialog(parent),
      label_(new QLabel(label_text, this)),
      field_(new QLineEdit(this)),
      ok_(new QPushButton(ui_text(texts, "tq.dlg.ok"), this)),
      cancel_(new QPushButton(ui_text(texts, "tq.dlg.cancel"), this)) {
  setWindowModality(Qt::WindowModal);
  field_->setPlaceholderText(placeholder_text);
  field_->setMinimumWidth(260);
  ok_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(field_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (completion) completion(field_->text());
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (completion) completion(std::nullopt);
  });
}

void new_item_sheet_t::reject() {
  if (completion) completion(std::nullopt);
}

void new_item_sheet_t::set_field_initial_text(const QString& text) {
  field_->setText(text);
  field_->selectAll();
}

std::unique_ptr<new_item_sheet_t> new_item_sheet_t::for_new_address_book(app::i_ui_texts_t& texts,
                                                                         QWidget* parent) {
  return std::make_unique<new_item_sheet_t>(texts, ui_text(texts, "tq.abook.menu.add"),
                                            ui_text(texts, "tq.abook.dlg.new_name"), parent);
}

std::unique_ptr<new_item_sheet_t> new_item_sheet_t::for_address_book_rename(
    app::i_ui_texts_t& texts, const QString& current, QWidget* parent) {
  auto sheet = std::make_unique<new_item_sheet_t>(texts, ui_text(texts, "tq.abook.menu.rename"),
                                                  ui_text(texts, "tq.abook.dlg.new_name"), parent);
  sheet->set_field_initial_text(current);
  return sheet;
}

std::unique_ptr<new_item_sheet_t> new_item_sheet_t::for_new_tag(app::i_ui_texts_t& texts,
                                                                QWidget* parent) {
  return std::make_unique<new_item_sheet_t>(texts, ui_text(texts, "tq.abook.osx.new.tag"),
                                            QString(), parent);
}

}  // namespace ui
