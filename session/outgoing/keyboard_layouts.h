#pragma once
// The local and the peer's keyboard layout numbers of one session and
// whether they differ, which the automatic keyboard mode goes by. The
// session owns one; its input forwarder checks the local layout before
// keys go out.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "base/logging/logger.h"

namespace platform {
class i_keyboard_layout_source_t;
}

namespace app {

class keyboard_layouts_t {
 public:
  // Answers the layout the local user types with now (0 unknown).
  using reader_t = std::function<std::int32_t()>;

  explicit keyboard_layouts_t(reader_t read_local);
  // Over a platform source; none reads 0.
  explicit keyboard_layouts_t(platform::i_keyboard_layout_source_t* source);

  // Reads the local layout; the new number when it changed.
  std::optional<std::int32_t> check_local();
  // The peer's number (-1 while it has not said).
  void set_peer(std::int32_t layout);
  std::int32_t local();
  std::int32_t peer();
  bool differ();

 private:
  // Under lock_: -1 on either side keeps the flag.
  void compare();

  base::logger_t logger_{"keyboard_layouts"};
  reader_t read_local_;
  std::mutex lock_;
  std::int32_t local_ = -1;
  std::int32_t peer_ = -1;
  bool differ_ = false;
};

}  // namespace app
