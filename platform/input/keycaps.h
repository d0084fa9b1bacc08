#pragma once
// What the keys of the local keyboard type under the layout active now,
// level by level: the labels an on-screen keyboard draws on its keys. Keys
// are X key codes (evdev + 8); the layout is XKB's, read from the server.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The modifier state a keycap is read under.
enum keycap_modifier_t : std::uint32_t {
  keycap_shift = 0x1,
  keycap_caps_lock = 0x2,
  // The third level (AltGr, the right Option key's place).
  keycap_level3 = 0x4,
  keycap_super = 0x8,
};

struct keycap_t {
  // UTF-8; empty when the key types nothing in that state.
  std::string text;
  // A dead key: the text is its spacing mark.
  bool dead = false;
  bool operator==(const keycap_t&) const = default;
};

class i_keycap_source_t {
 public:
  virtual ~i_keycap_source_t() = default;
  // Names the layout shown now (its XKB names and active group); none when
  // the layout cannot be read.
  virtual std::optional<std::string> layout_id() = 0;
  // One keycap per key code, in order; empty when the layout cannot be read.
  virtual std::vector<keycap_t> keycaps(std::span<const std::uint32_t> x_keycodes,
                                        std::uint32_t modifiers) = 0;
  // Becomes readable when the layout may have changed; -1 without notices.
  virtual int notice_fd() = 0;
  // Reads what the descriptor has; true when a layout change is among it.
  virtual bool take_notices() = 0;
};

// The character an X keysym types (a dead key's spacing mark, with `dead`
// set); 0 for keysyms that type nothing.
std::uint32_t keysym_character(std::uint32_t keysym, bool& dead);

// The server in DISPLAY; null without one.
std::unique_ptr<i_keycap_source_t> make_x11_keycap_source();

}  // namespace platform
