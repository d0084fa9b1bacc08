#pragma once
// The system settings that sessions of the controlled side change while
// they run, put back when the backend ends: six switches, each with the
// value it had when the holder was built and the value wanted now, and the
// resolution of a display by name. A switch reaches the system only
// through apply (which marks it touched) and, for touched ones, through
// the destructor, which writes the first value back.
//
// Every operation takes the holder's recursive lock; sessions call it from
// their own threads. The destructor runs when no session is left.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"

namespace base {
class display_list_t;
}  // namespace base

namespace app {

// One system switch as the platform reads and writes it.
class i_system_switch_t {
 public:
  virtual ~i_system_switch_t() = default;
  virtual bool read() = 0;
  virtual void write(bool value) = 0;
};

// The switches of this platform: none has a system side, so each reads
// false and writes nothing.
std::unique_ptr<i_system_switch_t> platform_system_switch(std::uint32_t index);

class state_holder_t {
 public:
  static constexpr std::uint32_t switch_count = 6;
  using switches_t = std::array<std::unique_ptr<i_system_switch_t>, switch_count>;

  // The platform's switches.
  state_holder_t();
  // A null entry is the platform's switch of that index.
  explicit state_holder_t(switches_t switches);
  virtual ~state_holder_t();
  state_holder_t(const state_holder_t&) = delete;
  state_holder_t& operator=(const state_holder_t&) = delete;

  // An index outside 0 to 5 changes nothing.
  virtual void set(std::uint32_t index, bool value);
  virtual void set_and_apply(std::uint32_t index, bool value);
  virtual void restore(std::uint32_t index);
  // Writes every wanted value and marks the switches touched.
  virtual void apply();
  virtual void restore_all();
  // Switches the display named "screen_<id>" to the largest usable mode
  // within the size (a height below 525 first raised to 525, keeping the
  // aspect). The display list is built at the first call and kept.
  virtual bool set_display_resolution(const base::string_t& name, const base::extent_t& size);
  virtual void restore_display_resolution(const base::string_t& name);

  bool wanted(std::uint32_t index);
  bool initial(std::uint32_t index);
  bool touched(std::uint32_t index);

 private:
  struct entry_t {
    bool touched = false;
    std::unique_ptr<i_system_switch_t> accessor;
    bool initial = false;
    bool wanted = false;
  };

  base::logger_t logger_;
  std::recursive_mutex lock_;
  std::array<entry_t, switch_count> entries_;
  std::unique_ptr<base::display_list_t> displays_;
};

}  // namespace app
