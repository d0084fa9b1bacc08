#pragma once
// The file manager of one outgoing session, content view 3 of its window:
// this machine's panel, the peer's panel and the operations side bar side
// by side. It binds the panels to the session's file-transfer sides,
// follows the file-manager permission, moves focus between the panels with
// Tab and previews the focused panel's selection with Space (small remote
// files are downloaded into the peer's private preview folder first).

#include <QPointer>
#include <QSplitter>
#include <QWidget>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "config/store/config_provider.h"
#include "session/outgoing/session_interfaces.h"
#include "ui/files/file_panel.h"
#include "ui/files/operations_view.h"
#include "ui/files/preview_dialog.h"

namespace app {
class file_manager_feature_t;
}

namespace ui {

class fm_file_manager_t : public QWidget, private fm_panel_delegate_t {
 public:
  struct options_t {
    // Previews go below "<temp_dir>/preview/<peer id>"; the user's
    // temporary folder when empty.
    QString temp_dir;
    // "tq.files.show_hidden" and "tq.files.enable_parent_folder" are read
    // here, and again on each change; the first is written at location 7.
    // None: built-in values.
    config::config_provider_t* settings = nullptr;
    std::function<bool(const QString&)> open_local;
    // Where the core's answers are posted; the process's main queue when null.
    platform::main_queue_t* queue = nullptr;
  };

  fm_file_manager_t(app::i_ui_texts_t& texts, options_t options, QWidget* parent = nullptr);
  ~fm_file_manager_t() override;

  // Binds both panels to the session's two sides (nothing without its file
  // manager) and registers for the permission.
  void assign_to_session(app::frontend_controller_t* session);
  // Lets go of the session: listener removed, panels reset.
  void reset_session();
  bool bound() const { return session_ != nullptr; }

  void file_manager_permission_changed(bool allowed);
  // Tab between the panels; Space toggles the preview.
  void move_focus();
  void toggle_preview();

  fm_panel_t* local_panel() const { return local_; }
  fm_panel_t* remote_panel() const { return remote_; }
  fm_operations_t* operations() const { return operations_; }
  QSplitter* splitter() const { return splitter_; }
  fm_panel_t* current_panel() const;
  fm_preview_dialog_t* preview() const { return preview_; }
  QString remote_session_id() const;
  QString preview_folder() const;
  // The focused panel's action and navigation bits, for the menus.
  std::function<void(std::uint32_t actions, std::uint32_t navigations)> actions_changed;
  // A command of the main menu on the focused panel: the File menu's
  // "fileManagerPerform...:" items and "getInfo:", the Go menu's
  // "fileManagerPerformGoBack:" and "fileManagerPerformGoUp:". Each acts
  // only while the panel's bits offer it (a shortcut of a stale menu does
  // nothing); false when nothing took it.
  bool perform_menu_command(const QString& name);

  // What the preview shows of the current panel's first selected entry:
  // the file, "Loading..." while a remote copy is being fetched, or only
  // the entry's name (and a folder's date) for a peer's folder or a file
  // too large to fetch.
  struct preview_t {
    enum kind_t { none, file, loading, name_only } kind = none;
    QString path;  // file
    QString title;
    QString details;  // name_only: a folder's modification date
  };
  preview_t preview_item();

 private:
  class permission_listener_t;
  class settings_listener_t;

  void panel_progress_update(const app::file_op_ref_t& record) override;
  void panel_did_select_files() override;
  void panel_actions_changed(std::uint32_t actions, std::uint32_t navigations) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void refresh_preview();
  void set_show_hidden(bool on);
  // Both list settings read afresh into both panels (another window's
  // panel, or the settings, changed one).
  void list_settings_changed();

  app::i_ui_texts_t& texts_;
  options_t options_;
  app::frontend_controller_t* session_ = nullptr;
  std::shared_ptr<app::file_manager_feature_t> feature_;
  std::unique_ptr<permission_listener_t> listener_;
  std::unique_ptr<settings_listener_t> settings_listener_;
  QSplitter* splitter_;
  fm_panel_t* local_ = nullptr;
  fm_panel_t* remote_ = nullptr;
  fm_operations_t* operations_;
  QPointer<fm_preview_dialog_t> preview_;
  mutable fm_panel_t* last_focused_ = nullptr;
};

}  // namespace ui
