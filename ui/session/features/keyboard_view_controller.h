#pragma once
// The on-screen keyboard itself: the 77 key views set up from the rows
// table, the keycaps of the local layout in each modifier mode, the latched
// modifiers, and a key event for each click, handed to the delegate.

#include <QSocketNotifier>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/keycaps.h"
#include "ui/session/features/key_views.h"
#include "ui/session/features/keyboard_rows.h"

namespace ui {

struct panel_key_event_t {
  std::uint16_t key_code = 0;  // Mac virtual key code
  bool down = false;
  std::uint64_t flags = 0;  // modifier-flag bits
  bool operator==(const panel_key_event_t&) const = default;
};

class keyboard_view_controller_t final : public QWidget {
 public:
  using delegate_t = std::function<void(const panel_key_event_t&)>;

  // `keycaps` (may be null: no labels on the character keys) outlives the
  // controller.
  explicit keyboard_view_controller_t(platform::i_keycap_source_t* keycaps,
                                      QWidget* parent = nullptr);
  ~keyboard_view_controller_t() override;

  void set_delegate(delegate_t delegate) { delegate_ = std::move(delegate); }

  // The keyboard of the peer's system (its os code; 0 unknown): a Mac one
  // for macOS and iOS, else a PC one: Ctrl, Super (Win on Windows), Alt
  // and AltGr in the PC order, no Fn key, the function keys always live.
  void set_peer_system(int os_code);
  bool pc_style() const { return pc_style_; }

  std::uint64_t modifier_flags() const { return flags_; }
  // Stores the flags and shows them on every key.
  void set_modifier_flags(std::uint64_t flags);
  // Reads the keycaps again when the layout is not the one shown.
  void refresh();
  const std::string& current_keyboard_id() const { return keyboard_id_; }

  key_view_t* key_view(std::uint16_t code) const;
  character_key_view_t* character_key(std::uint16_t code) const;
  function_key_view_t* function_key(std::uint16_t code) const;
  helper_key_view_t* helper_key(std::uint16_t code) const;
  modifier_key_view_t* modifier_key(std::uint16_t code) const;
  static_key_view_t* static_key(std::uint16_t code) const;
  std::size_t key_count() const { return keys_.size(); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  enum class release_t;
  void wire(handled_key_view_t* view, std::uint16_t code, release_t release);
  void setup_keys();
  void label_modifiers();
  void lay_out_keys();
  void populate_keycaps();
  void send(std::uint16_t code, bool down, std::uint64_t flags);
  void toggle_modifier(std::uint16_t code, std::uint64_t flag);
  void reset_modifier_keys_if_needed();
  void on_notice();

  platform::i_keycap_source_t* keycaps_;
  delegate_t delegate_;
  std::map<std::uint16_t, key_view_t*> keys_;
  std::uint64_t flags_ = 0;
  // The key that latched each modifier: its release goes with that key, so
  // a right-hand modifier is let go as it was pressed.
  std::map<std::uint64_t, std::uint16_t> latched_by_;
  std::string keyboard_id_;
  bool pc_style_ = false;
  int os_code_ = -1;
  std::unique_ptr<QSocketNotifier> notices_;
};

}  // namespace ui
