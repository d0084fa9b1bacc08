#include <X11/Xlib.h>

#include <mutex>

#include "platform/input/held_keys.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

class x11_held_keys_t : public i_held_keys_t {
 public:
  explicit x11_held_keys_t(x11::display_ptr_t display) : display_(std::move(display)) {}

  std::optional<std::set<std::uint32_t>> held() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return std::nullopt;
    x11::error_scope_t scope(d);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    std::set<std::uint32_t> down;
    for (std::uint32_t code = 8; code < 256; ++code) {
      if ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1U) down.insert(code);
    }
    return down;
  }

 private:
  std::mutex lock_;
  x11::display_ptr_t display_;
};

}  // namespace

std::unique_ptr<i_held_keys_t> make_x11_held_keys() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_held_keys_t>(std::move(display));
}

}  // namespace platform
