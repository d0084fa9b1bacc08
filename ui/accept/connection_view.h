#pragma once
// The middle pane of the accept window: one incoming connection with its
// peer, state, cipher and connection type, the buttons to accept, decline,
// disconnect or close it, switch sides, chat and take offered files, the
// profile selector and the permission boxes; and the scam sheet before a
// suspected scam can be accepted. Every action does nothing for an event a
// peer injected, and a changed box or profile goes back.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "platform/permission_probe.h"
#include "ui/accept/accept_window_ops.h"
#include "ui/accept/permission_rules.h"
#include "ui/accept/remote_connection.h"
#include "ui/accept/scam_warning.h"
#include "ui/settings/permissions_view.h"

namespace ui {

struct connection_view_env_t {
  app::i_ui_texts_t* texts = nullptr;
  config::config_provider_t* settings = nullptr;
  // The installation's and the feature switches' gates (all true when empty).
  std::function<bool(std::uint32_t)> installed;
  std::function<bool(std::uint32_t)> feature;
  // The scam sheet's seconds; empty: Qt's timer.
  std::function<std::unique_ptr<i_second_ticker_t>()> make_ticker;
  // What the machine grants the program (null: nothing is checked) and
  // the window that shows it.
  platform::i_permission_probe_t* probe = nullptr;
  std::function<void()> show_permissions;
};

class connection_view_t : public QWidget, public i_secured_input_t {
 public:
  connection_view_t(connection_view_env_t env, i_accept_window_ops_t& window,
                    QWidget* parent = nullptr);
  ~connection_view_t() override;

  void set_up_view_contents_with(remote_connection_t* connection);
  remote_connection_t* connection() const { return obj_; }
  void check_connection_state();
  void dismiss_scam_warning();
  void update_profiles_dropdown();
  void set_up_check_boxes();
  void set_session_time(const QString& text);
  void files_available(bool available);
  void update_chat_button(bool has_message);
  void show_progress(int percent);
  void hide_progress();

  // The actions of the buttons (public for the backend's menu).
  void accept_pressed();
  void decline_pressed();
  void switch_sides();
  void show_hide_chat();
  // The menu's choice: the window in front with the chat pane open.
  void open_chat();
  void accept_file();
  void select_profile(int index);
  void toggle_permissions_visible();

  std::vector<QWidget*> secure_controls() const override;

  QPushButton* accept_button() const { return accept_; }
  QPushButton* decline_button() const { return decline_; }
  QPushButton* switch_sides_button() const { return switch_sides_; }
  QPushButton* chat_button() const { return chat_; }
  QPushButton* files_button() const { return files_; }
  QPushButton* warning_button() const { return warning_; }
  QPushButton* permissions_button() const { return permissions_; }
  QComboBox* profile_selector() const { return profiles_; }
  permissions_view_t* permission_boxes() const { return boxes_; }
  QLabel* state_label() const { return state_text_; }
  QLabel* name_label() const { return name_; }
  QLabel* time_label() const { return time_; }
  QLabel* recording_label() const { return recording_; }
  QProgressBar* progress() const { return progress_; }
  scam_warning_t* scam_sheet() const { return scam_; }

 private:
  void update_state();
  // The warnings of a grant the session's kind needs and the machine lacks.
  void check_system_permissions();
  void connecting_state();
  void connected_state();
  void disconnected_state();
  QString state_text() const;
  void box_toggled(QCheckBox* box);
  std::vector<std::uint32_t> box_order() const;
  std::vector<box_state_t> current_box_states() const;
  void set_profile(const QString& name);
  bool installed(std::uint32_t permission) const;
  bool feature(std::uint32_t permission) const;

  connection_view_env_t env_;
  i_accept_window_ops_t& window_;
  remote_connection_t* obj_ = nullptr;
  scam_warning_t* scam_ = nullptr;
  bool filling_ = false;

  QLabel* avatar_;
  QLabel* name_;
  QLabel* address_;
  QLabel* state_text_;
  QLabel* time_;
  QLabel* recording_;
  QLabel* cipher_;
  QLabel* connection_type_;
  QPushButton* accept_;
  QPushButton* decline_;
  QPushButton* switch_sides_;
  QPushButton* chat_;
  QPushButton* files_;
  QPushButton* warning_;
  QProgressBar* progress_;
  QPushButton* permissions_;
  QWidget* placeholder_;
  permissions_view_t* boxes_;
  QLabel* profile_label_;
  QComboBox* profiles_;
};

}  // namespace ui
