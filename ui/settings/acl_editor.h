#pragma once
// The access-control list's sheet: the switch, the entries in a list, add
// and remove buttons and a close button. The row being added is an editable
// field at the end: Return stores it, any other end of editing drops it.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "config/i18n/translation_source.h"
#include "ui/settings/acl_model.h"

namespace ui {

class acl_editor_t : public QDialog, private i_acl_rows_t {
 public:
  acl_editor_t(config::config_provider_t* provider, app::i_ui_texts_t& texts,
               QWidget* parent = nullptr);

  acl_model_t& model() { return model_; }
  QCheckBox* switch_box() const { return switch_; }
  QListWidget* list() const { return list_; }
  QToolButton* add_button() const { return add_; }
  QToolButton* remove_button() const { return remove_; }
  QPushButton* close_button() const { return close_; }
  // The field of the row being added; null when none is.
  QLineEdit* new_entry_field() const;

  // The add button and a double click: starts an entry, or stores the one
  // being typed.
  void handle_insert();
  void handle_remove();

 private:
  void reload();
  void enable_controls(bool on);
  void field_done(QLineEdit* field, bool by_return);

  void empty_entry_added(std::size_t row) override;
  void entry_removed(std::size_t row) override;
  void entry_reloaded(std::size_t row) override;
  void select_entry(std::size_t row) override;

  acl_model_t model_;
  QCheckBox* switch_ = nullptr;
  QListWidget* list_ = nullptr;
  QToolButton* add_ = nullptr;
  QToolButton* remove_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace ui
