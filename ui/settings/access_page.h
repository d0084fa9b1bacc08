#pragma once
// The Access page: who may reach this machine and how. Interactive access,
// the access password (through the profile editor), autostart of the
// system-wide service, logon tokens and their invalidation, two-factor
// enrolment with its two token flags, the access-control list, automatic
// disconnection after some minutes and LAN discovery. Every refresh reads
// the store again; every action writes at once (the minutes only on Apply
// or at the end of editing). The secrets go through the service.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <optional>

#include "ui/settings/acl_editor.h"
#include "ui/settings/profile_editor.h"
#include "ui/settings/table_page.h"
#include "ui/settings/two_factor_sheet.h"

namespace ui {

class access_page_t : public table_page_t {
 public:
  access_page_t(const settings_context_t& context, const page_row_t& row);

  bool is_protected() const override { return true; }
  void update_locked_state() override;

  QGroupBox* interactive_box() const { return interactive_box_; }
  QGroupBox* unattended_box() const { return unattended_box_; }
  QGroupBox* acl_box() const { return acl_box_; }
  QGroupBox* disconnect_box() const { return disconnect_box_; }
  QGroupBox* discovery_box() const { return discovery_box_; }
  QCheckBox* allow_interactive() const { return allow_interactive_; }
  QPushButton* change_password() const { return change_password_; }
  QLabel* preset_note() const { return preset_note_; }
  QCheckBox* autostart() const { return autostart_; }
  QCheckBox* allow_tokens() const { return allow_tokens_; }
  QPushButton* clear_tokens() const { return clear_tokens_; }
  QCheckBox* two_factor() const { return two_factor_; }
  QCheckBox* permanent_token() const { return permanent_token_; }
  QCheckBox* volatile_token() const { return volatile_token_; }
  QPushButton* acl_button() const { return acl_button_; }
  QCheckBox* auto_disconnect() const { return auto_disconnect_; }
  QLabel* timeout_label() const { return timeout_label_; }
  QLineEdit* minutes() const { return minutes_; }
  QPushButton* apply() const { return apply_; }
  QCheckBox* discovery() const { return discovery_; }
  QCheckBox* hidden() const { return hidden_; }
  QLabel* message() const { return message_; }

  acl_editor_t* acl_editor() const { return acl_editor_; }
  two_factor_sheet_t* enrolment() const { return enrolment_; }
  profile_editor_t* profile_editor() const { return profile_editor_; }

  // The minutes field's end of editing, as Return or leaving it does.
  void minutes_done();
  void refresh();

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;

 private:
  bool incoming_allowed() const;
  // Shows the two-factor state and asks the service for it again.
  void refresh_two_factor();
  void show_two_factor();
  void refresh_disconnect();
  void toggle_two_factor(bool on);
  void token_flag_changed(QCheckBox* sender);
  void minutes_changed();

  QGroupBox* interactive_box_ = nullptr;
  QGroupBox* unattended_box_ = nullptr;
  QGroupBox* acl_box_ = nullptr;
  QGroupBox* disconnect_box_ = nullptr;
  QGroupBox* discovery_box_ = nullptr;
  QCheckBox* allow_interactive_ = nullptr;
  QPushButton* change_password_ = nullptr;
  QLabel* preset_note_ = nullptr;
  QCheckBox* autostart_ = nullptr;
  QCheckBox* allow_tokens_ = nullptr;
  QPushButton* clear_tokens_ = nullptr;
  QCheckBox* two_factor_ = nullptr;
  QCheckBox* permanent_token_ = nullptr;
  QCheckBox* volatile_token_ = nullptr;
  QPushButton* acl_button_ = nullptr;
  QCheckBox* auto_disconnect_ = nullptr;
  QLabel* timeout_label_ = nullptr;
  QLineEdit* minutes_ = nullptr;
  QPushButton* apply_ = nullptr;
  QCheckBox* discovery_ = nullptr;
  QCheckBox* hidden_ = nullptr;
  QLabel* message_ = nullptr;
  QPointer<acl_editor_t> acl_editor_;
  QPointer<two_factor_sheet_t> enrolment_;
  QPointer<profile_editor_t> profile_editor_;
  // The service's last word on whether a two-factor key is stored; none
  // yet: this process's own reading of the store.
  std::optional<bool> service_enrolled_;
};

}  // namespace ui
