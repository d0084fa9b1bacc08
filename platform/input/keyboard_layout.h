#pragma once
// The keyboard layout the local user has active, from the XKB rules names
// (the root window's _XKB_RULES_NAMES: rules, model, layouts, variants,
// options) and the active group.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct keyboard_layout_t {
  std::string rules;
  std::string model;
  // Comma-separated, one per group, as XKB lists them.
  std::string layouts;
  std::string variants;
  std::string options;
  // The active group's layout and variant ("de", "nodeadkeys").
  std::string layout;
  std::string variant;
  bool operator==(const keyboard_layout_t&) const = default;
};

// The property's NUL-separated strings and the active group (0-based).
// Missing strings read as empty; a group beyond the list takes the first.
keyboard_layout_t parse_xkb_rules_names(std::string_view data, int group);

class i_keyboard_layout_source_t {
 public:
  virtual ~i_keyboard_layout_source_t() = default;
  // None when it cannot be read.
  virtual std::optional<keyboard_layout_t> current() = 0;
};

// The server in DISPLAY; null without one.
std::unique_ptr<i_keyboard_layout_source_t> make_x11_keyboard_layout_source();

}  // namespace platform
