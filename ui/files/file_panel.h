#pragma once
// One side of the file manager: the local panel browses this machine, the
// remote panel the peer. It drives its side's file transfer (browse,
// transfer, rename, new folder, delete), keeps a back history, asks about
// conflicts and deletions, shows errors in place of the list, covers the
// remote list while the file-manager permission is withheld, and tells its
// owner the operations' progress and which actions are possible.

#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "filetransfer/file_transfer.h"
#include "platform/main_queue.h"
#include "protocol/records/user_identity.h"
#include "ui/files/file_list.h"
#include "ui/files/info_panel.h"
#include "ui/files/panel_controls.h"
#include "ui/files/panel_events.h"

class QLabel;
class QPushButton;

namespace ui {

class fm_panel_sink_t;

// File action bits for the main menu.
inline constexpr std::uint32_t fm_action_context_menu = 0x02;
inline constexpr std::uint32_t fm_action_quick_look = 0x04;
inline constexpr std::uint32_t fm_action_upload = 0x08;
inline constexpr std::uint32_t fm_action_download = 0x10;
inline constexpr std::uint32_t fm_action_rename = 0x20;
inline constexpr std::uint32_t fm_action_new_folder = 0x40;
inline constexpr std::uint32_t fm_action_delete = 0x80;

// What the panel needs of its window and session.
struct fm_panel_context_t {
  app::i_ui_texts_t* texts = nullptr;
  app::file_transfer_t* this_ft = nullptr;
  app::file_transfer_t* other_ft = nullptr;
  app::user_identity_t identity;
  // The folder remembered for the peer on this side (empty: none).
  QString start_path;
  std::function<void(const QString&)> remember_path;
  // The temporary folder previews go below, and the peer's client id.
  QString temp_dir;
  std::uint32_t peer_id = 0;
  bool show_hidden = false;
  bool show_parent = true;
  // "Show hidden Files" flipped: the window stores it and tells both panels.
  std::function<void(bool)> toggle_hidden;
  // Opens a local file (QDesktopServices by default).
  std::function<bool(const QString&)> open_local;
  // Where the core's answers are posted; the process's main queue when null.
  platform::main_queue_t* queue = nullptr;
};

class fm_panel_delegate_t {
 public:
  virtual ~fm_panel_delegate_t() = default;
  virtual void panel_progress_update(const app::file_op_ref_t& record) = 0;
  virtual void panel_did_select_files() = 0;
  // The focused panel's action and navigation bits (0 when it lost focus).
  virtual void panel_actions_changed(std::uint32_t actions, std::uint32_t navigations) = 0;
};

class fm_panel_t : public QWidget, private fm_file_list_delegate_t, private i_fm_panel_events_t {
 public:
  fm_panel_t(bool remote, fm_panel_context_t context, QWidget* parent = nullptr);
  ~fm_panel_t() override;

  void set_delegate(fm_panel_delegate_t* delegate) { delegate_ = delegate; }
  // Asks for the start folder: the remembered one, else the side's own.
  void start();
  // Lets go of the file transfer: nothing more is asked or heard.
  void reset_session();
  bool bound() const override { return this_ft_ != nullptr; }
  bool is_remote() const { return remote_; }

  void set_allowed(bool allowed);
  bool is_allowed() const { return allowed_; }
  void set_focus() { list_->set_focus(); }
  bool is_focused() const { return list_->is_focused(); }
  void download_file_temporarily(const QString& name, const QString& folder);
  void set_show_hidden_files(bool on) { list_->set_show_hidden_files(on); }
  void set_show_parent_dir(bool on) { list_->set_show_parent_dir(on); }

  // Actions of the controls, the context menu and the main menu.
  void navigate_dir_back();
  void navigate_dir_up();
  void navigate_dir_home();
  void navigate_to(const QString& path);
  void refresh_file_list();
  void make_directory() { list_->create_new_directory(); }
  void rename_file() { list_->rename_selected_file(); }
  void delete_file();
  void upload_or_download_file();
  void get_info();
  void hide_file_info();
  void dismiss_error_panel() { set_error_panel_visible(false); }
  // This machine's desktop file manager opened on the folder of `name`.
  void reveal_in_file_manager(const QString& name);
  // The table's context menu at the first selected row (the table's
  // middle without one), as the main menu asks for it.
  void open_menu_for_selected_item();

  // Events of the sink, on the main thread.
  void file_list_did_receive(const app::entry_list_t& list, std::int32_t result) override;
  void folder_did_change(const QString& path, std::int32_t result) override;
  void current_dir_did_change(const QString& path) override;
  void did_create_dir(std::int32_t result) override;
  void did_rename(std::int32_t result) override;
  void dir_content_did_change(const app::entry_list_t& added, const app::entry_list_t& removed,
                              const app::entry_list_t& modified) override;
  void file_did_progress(std::uint32_t event, const app::file_op_ref_t& record) override;
  void operation_did_prepare(const app::entry_list_t& list, std::int32_t result) override;

  // Read by the window and tests.
  fm_file_list_t* file_list() const { return list_; }
  fm_panel_controls_t* controls() const { return controls_; }
  const QString& current_path() const { return current_path_; }
  const QStringList& history() const { return history_; }
  bool error_shown() const { return pages_->currentWidget() == error_page_; }
  QString error_title() const;
  QString error_description() const;
  bool error_closable() const;
  fm_file_info_panel_t* info_panel() const { return info_; }
  QMessageBox* alert() const { return alert_; }
  std::uint32_t available_actions() const;
  std::uint32_t available_navigations() const;
  // Items of the table's context menu, in order (tests).
  QStringList context_menu_titles() const;

 private:
  // fm_file_list_delegate_t
  void file_list_did_select_files(const QSet<QString>& names) override;
  void file_list_rename(const QString& old_name, const QString& new_name) override;
  void file_list_create_directory(const QString& name) override;
  void file_list_change_directory(const QString& name) override;
  void file_list_open_file(const QString& name) override;
  void file_list_upload_files(const QStringList& paths) override;
  void file_list_download_files(const QStringList& names, const QString& folder) override;
  void file_list_did_drop_to_another_panel(const QStringList& names) override;
  void file_list_did_become_first_responder() override;
  void file_list_did_resign_first_responder() override;

  void transfer_names(const QStringList& names);
  void open_local_path(const QString& path);
  void set_combo_path(const QString& path);
  void update_controls();
  void update_navigation_controls();
  void update_available();
  void setup_error_for_result(std::int32_t result);
  void setup_remote_permission_error();
  void set_error_panel_visible(bool visible);
  void clear_temp_folder_if_needed();
  void show_context_menu(const QPoint& at);
  void keyPressEvent(QKeyEvent* event) override;
  // Where the buttons and the shown rows are, logged once a new listing
  // paints.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void log_places();

  bool remote_;
  fm_panel_context_t context_;
  app::i_ui_texts_t& texts_;
  app::file_transfer_t* this_ft_;
  app::file_transfer_t* other_ft_;
  std::unique_ptr<fm_panel_sink_t> sink_;
  fm_panel_delegate_t* delegate_ = nullptr;
  QStringList history_;
  QString current_path_;
  bool allowed_ = true;
  bool focused_ = false;
  bool places_pending_ = false;
  bool went_home_ = false;
  fm_panel_controls_t* controls_;
  fm_file_list_t* list_;
  QStackedWidget* pages_;
  QWidget* error_page_;
  QLabel* error_title_;
  QLabel* error_description_;
  QPushButton* error_close_;
  fm_file_info_panel_t* info_ = nullptr;
  QPointer<QMessageBox> alert_;
};

// The names as the file transfer takes them, in order.
app::name_list_t fm_names_as_list(const QStringList& names);

}  // namespace ui
