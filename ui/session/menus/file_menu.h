#pragma once
// The File menu: a head made once (new tab, new window, close, connect,
// get info) and below it a part made anew on opening, on a permission
// change and when the file manager reports other file actions: the file
// manager's function-key commands while it is the selected channel, one
// item per display channel (Ctrl+1 to Ctrl+9) and the session commands.
// Main thread.

#include <QIcon>
#include <cstdint>
#include <vector>

#include "ui/session/menus/session_menus.h"

namespace ui {

// File-action bits of the file manager.
enum file_action_bit_t : std::uint32_t {
  file_action_context_menu = 0x02,
  file_action_view = 0x04,
  file_action_upload = 0x08,
  file_action_download = 0x10,
  file_action_rename = 0x20,
  file_action_new_folder = 0x40,
  file_action_delete = 0x80,
};

inline constexpr std::uint32_t file_manager_channel = 0xFFFFFFFEU;

class file_menu_t final : public session_menu_t {
 public:
  // `commands` answers the head's and the file manager's action names
  // ("addNewTab:", "fileManagerPerformRename:", ...); unknown ones do
  // nothing.
  file_menu_t(app::i_ui_texts_t& texts, menu_switches_source_t switches,
              named_actions_t commands = {}, QWidget* parent = nullptr);

  void rebuild() override;
  void permission_changed() override { rebuild(); }

  void set_session_active(bool on) { no_active_session_ = !on; }
  void set_dialog_mode(bool on) { dialog_mode_ = on; }
  void set_show_channels(bool on) { show_channels_ = on; }
  void set_show_get_info(bool on) { show_get_info_ = on; }
  bool session_active() const { return !no_active_session_; }
  bool dialog_mode() const { return dialog_mode_; }
  bool show_channels() const { return show_channels_; }
  bool show_get_info() const { return show_get_info_; }
  void show_monitor_buttons(std::vector<file_menu_channel_t> channels) {
    channels_ = std::move(channels);
  }
  // Rebuilds only when the bits differ from those it has.
  void set_available_file_actions(std::uint32_t bits);
  bool file_manager_selected() const;
  // How often the lower part was made (tests).
  int rebuilds() const { return rebuilds_; }

 private:
  void load_head();
  std::function<void(QAction*)> named(const char* name) const;

  menu_switches_source_t switches_;
  named_actions_t commands_;
  int head_count_ = 0;
  bool no_active_session_ = true;
  bool dialog_mode_ = false;
  bool show_channels_ = false;
  bool show_get_info_ = false;
  std::vector<file_menu_channel_t> channels_;
  std::uint32_t file_actions_ = 0;
  int rebuilds_ = 0;
  QAction* get_info_ = nullptr;
};

}  // namespace ui
