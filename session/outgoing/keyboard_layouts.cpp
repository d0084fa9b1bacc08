#include "session/outgoing/keyboard_layouts.h"

#include "channels/input/key_codes.h"
#include "platform/input/keyboard_layout.h"

namespace app {

keyboard_layouts_t::keyboard_layouts_t(reader_t read_local) : read_local_(std::move(read_local)) {}

keyboard_layouts_t::keyboard_layouts_t(platform::i_keyboard_layout_source_t* source)
    : read_local_([source]() -> std::int32_t {
        return source != nullptr ? static_cast<std::int32_t>(keyboard_layout_current_id(*source))
                                 : 0;
      }) {}

std::optional<std::int32_t> keyboard_layouts_t::check_local() {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int32_t current = read_local_ ? read_local_() : 0;
  if (current == local_) return std::nullopt;
  local_ = current;
  compare();
  return current;
}

void keyboard_layouts_t::set_peer(std::int32_t layout) {
  std::lock_guard<std::mutex> guard(lock_);
  if (layout == peer_) return;
  peer_ = layout;
  compare();
}

void keyboard_layouts_t::compare() {
  if (local_ == -1 || peer_ == -1) return;
  if (local_ == peer_ && local_ != 0) {
    logger_.info("both sides type with layout %s", keyboard_layout_name(local_));
    differ_ = false;
  } else {
    logger_.info("local layout %s, peer layout %s", keyboard_layout_name(local_),
                 keyboard_layout_name(peer_));
    differ_ = true;
  }
}

std::int32_t keyboard_layouts_t::local() {
  std::lock_guard<std::mutex> guard(lock_);
  return local_;
}

std::int32_t keyboard_layouts_t::peer() {
  std::lock_guard<std::mutex> guard(lock_);
  return peer_;
}

bool keyboard_layouts_t::differ() {
  std::lock_guard<std::mutex> guard(lock_);
  return differ_;
}

}  // namespace app
