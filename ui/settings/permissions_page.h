#pragma once
// The Permissions page: the defaults of the user's own outgoing sessions
// (clipboard, files through the clipboard, locking the remote account) and
// the permission profiles: the editor, and forgetting the profiles kept
// per peer from earlier sessions. Protected: read-only while the window is
// locked.

#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

#include "ui/settings/profile_editor.h"
#include "ui/settings/settings_page.h"

namespace ui {

class permissions_page_t : public settings_page_t {
 public:
  explicit permissions_page_t(const settings_context_t& context);

  QString page_title() const override;
  QIcon page_icon() const override;
  bool is_hidden() const override;
  bool is_protected() const override { return true; }
  void update_locked_state() override;

  // Opens the editor in its unattended-password mode.
  void open_profiles_with_change_password();
  void show_permission_profiles();

  QGroupBox* intent_box() const { return intent_box_; }
  QGroupBox* profiles_box() const { return profiles_box_; }
  QCheckBox* sync_clipboard() const { return sync_clipboard_; }
  QCheckBox* sync_clip_files() const { return sync_clip_files_; }
  QCheckBox* lock_desktop() const { return lock_desktop_; }
  QPushButton* clear_recents() const { return clear_recents_; }
  QPushButton* open_manager() const { return open_manager_; }
  // The editor while it is open.
  profile_editor_t* editor() const { return editor_; }

 protected:
  void build() override;

 private:
  void setup_intents_box();
  void setup_profiles_box();
  void open_editor(bool change_password);

  QGroupBox* intent_box_ = nullptr;
  QGroupBox* profiles_box_ = nullptr;
  QCheckBox* sync_clipboard_ = nullptr;
  QCheckBox* sync_clip_files_ = nullptr;
  QCheckBox* lock_desktop_ = nullptr;
  QPushButton* clear_recents_ = nullptr;
  QPushButton* open_manager_ = nullptr;
  QPointer<profile_editor_t> editor_;
};

}  // namespace ui
