#pragma once
// The permission-profile editor, a sheet: the profile list (add, rename and
// remove custom profiles), a profile's on switch, its password and its
// permissions. Every change goes to the store at once; nothing is kept
// here, the password least of all. In the unattended-password mode it goes
// straight to the password of the unattended-access profile.

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <memory>

#include "ui/settings/permissions_view.h"
#include "ui/settings/pp_manager.h"
#include "ui/settings/settings_context.h"

namespace ui {

class password_sheet_t;

class profile_editor_t : public QDialog {
 public:
  explicit profile_editor_t(const settings_context_t& context, QWidget* parent = nullptr);
  ~profile_editor_t() override;

  void set_change_ua_password_mode(bool on) { change_ua_password_mode_ = on; }
  // How long the password sheet and the name editing wait (test seam).
  void set_delays_ms(int password_sheet, int name_editing) {
    password_delay_ms_ = password_sheet;
    name_delay_ms_ = name_editing;
  }

  pp_manager_t& manager() { return *manager_; }
  QTableWidget* table() const { return table_; }
  QToolButton* add_button() const { return add_; }
  QToolButton* remove_button() const { return remove_; }
  QCheckBox* profile_enabled() const { return profile_enabled_; }
  QCheckBox* enable_password() const { return enable_ua_; }
  QPushButton* change_password_button() const { return change_password_; }
  QPushButton* close_button() const { return close_; }
  QLabel* error_label() const { return error_label_; }
  permissions_view_t* permissions() const { return view_; }
  const QString& selected_profile() const { return selected_; }
  // The password sheet while it is open.
  password_sheet_t* password_sheet() const { return sheet_; }

  // Renames the row's profile as the name field's end of editing does;
  // false (error shown) when the name is refused.
  bool commit_name(int row, const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void reload_table();
  void reload_row(int row);
  void select_row(int row);
  void select_profile(const QString& name);
  void process_checkbox(QCheckBox* box);
  void update_segments();
  void add_new_profile();
  void remove_selected_profile();
  void toggle_profile_enabled();
  void toggle_password();
  void change_password();
  void close_sheet();
  void permission_toggled(QCheckBox* box);

  settings_context_t context_;
  std::unique_ptr<pp_manager_t> manager_;
  QTableWidget* table_;
  QToolButton* add_;
  QToolButton* remove_;
  QCheckBox* profile_enabled_;
  QCheckBox* enable_ua_;
  QPushButton* change_password_;
  QPushButton* close_;
  QGroupBox* permissions_box_;
  permissions_view_t* view_;
  QLabel* error_label_;
  password_sheet_t* sheet_ = nullptr;
  QString selected_;
  bool all_checked_ = true;
  bool all_disabled_ = true;
  bool change_ua_password_mode_ = false;
  bool filling_ = false;
  int password_delay_ms_ = 200;
  int name_delay_ms_ = 100;
};

}  // namespace ui
