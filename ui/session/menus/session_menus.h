#pragma once
// The session menus of the menu bar and the session toolbar: Display,
// Keyboard, Actions and Permissions. One of each per application; each
// makes its items anew from the active session's answers as it opens (and
// the last three when a permission changes) and sends its commands back.
// Main thread.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/input/keycaps.h"
#include "ui/session/menus/session_menu.h"

namespace ui {

class keyboard_window_controller_t;

// One display channel of the session as the File and Display menus list it.
struct file_menu_channel_t {
  std::uint32_t id = 0;  // the file manager 0xFFFFFFFE, monitors 0, 1, ...
  QString title;
  bool enabled = true;
  bool selected = false;
  QIcon image;
};

// The build's switches the menus follow, read at each rebuild.
struct menu_switches_t {
  bool connect = true;            // tq.features.connect
  bool tcp_tunnel = true;         // tq.features.tcp_tun
  bool vpn = true;                // tq.features.vpn
  bool file_manager = true;       // tq.features.file_manager
  bool session_recording = true;  // tq.features.sess_record
  bool incoming = true;           // tq.features.accept
};
using menu_switches_source_t = std::function<menu_switches_t()>;

class display_menu_t final : public session_menu_t {
 public:
  explicit display_menu_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  void rebuild() override;
  // Set by the main menu: a recording plays.
  void set_playback_mode(bool on) { playback_ = on; }
  bool playback_mode() const { return playback_; }
  // The window went to or left full screen; the title shows on the next
  // opening.
  void full_screen_changed(bool full);
  const QString& full_screen_title() const { return full_screen_title_; }
  // The session's channels, in toolbar order; its monitors are listed
  // after the view items when there are two or more.
  void show_monitor_buttons(std::vector<file_menu_channel_t> channels) {
    channels_ = std::move(channels);
  }

 private:
  bool playback_ = false;
  QString full_screen_title_;
  std::vector<file_menu_channel_t> channels_;
};

// The on-screen keyboard's window, made by whoever has one.
using show_keyboard_window_t = std::function<void()>;

class keyboard_menu_t final : public session_menu_t {
 public:
  explicit keyboard_menu_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  ~keyboard_menu_t() override;
  void rebuild() override;
  void permission_changed() override { rebuild(); }
  void set_keyboard_window(show_keyboard_window_t show) { keyboard_window_ = std::move(show); }
  // The on-screen keyboard, made on first use and kept while the menu
  // lives; each request brings it to the front.
  void show_keyboard_window();
  keyboard_window_controller_t* keyboard_window() { return keyboard_window_controller_.get(); }
  // The system keys' monitor goes (the main menu switched away from a
  // remote desk); a later rebuild for a peer with those keys brings it
  // back.
  void deactivate_key_monitor();
  bool key_monitor_active() const { return monitor_ != nullptr; }

  // Ctrl+Alt+digit of a peer with the mobile system keys: the key it
  // sends, 0 for none.
  static int system_key_of_digit(int qt_key);

 private:
  class monitor_t;
  bool input_available();
  void add_system_part();

  std::unique_ptr<monitor_t> monitor_;
  show_keyboard_window_t keyboard_window_;
  std::unique_ptr<platform::i_keycap_source_t> keycaps_;
  std::unique_ptr<keyboard_window_controller_t> keyboard_window_controller_;
};

class actions_menu_t final : public session_menu_t {
 public:
  actions_menu_t(app::i_ui_texts_t& texts, menu_switches_source_t switches,
                 QWidget* parent = nullptr);
  void rebuild() override;
  void permission_changed() override { rebuild(); }

 private:
  menu_switches_source_t switches_;
};

class permissions_menu_t final : public session_menu_t {
 public:
  explicit permissions_menu_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  void rebuild() override;
  void permission_changed() override { rebuild(); }
};

// Permission numbers the menus ask for.
enum menu_permission_number_t : int {
  menu_permission_input = 0,
  menu_permission_audio = 1,
  menu_permission_clipboard = 2,
  menu_permission_block_input = 3,
  menu_permission_lock_desk = 6,
  menu_permission_privacy = 11,
  menu_permission_clipboard_files = 12,
};

}  // namespace ui
