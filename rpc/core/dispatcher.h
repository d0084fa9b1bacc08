#pragma once
// The host of a runtime: watches events, calls their subscribers, runs
// timers, and (in a fiber) hands back the fiber's other messages.

#include <cstdint>

#include "fiber/msg.h"
#include "rpc/core/event.h"

namespace quiver {

class i_event_handler_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xe38f3b8a35b5733bull, 0x91d9cd1e0bc56fbcull};
  virtual void on_event(i_waitable_t* event) = 0;
};
using event_handler_ref_t = base::auto_acquire_t<i_event_handler_t>;

class i_timer_handler_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xe5f8bc4378f60b87ull, 0x4efc80d7a12d7647ull};
  // The next interval, or 0 to end the timer.
  virtual std::uint32_t on_timer(std::uint64_t id, std::uint32_t interval_ms) = 0;
};
using timer_handler_ref_t = base::auto_acquire_t<i_timer_handler_t>;

// Outcomes of wait.
inline constexpr std::uint32_t wait_event = 0;
inline constexpr std::uint32_t wait_timeout = 1;
inline constexpr std::uint32_t wait_quit = 2;
inline constexpr std::uint32_t wait_message = 3;

class i_event_dispatcher_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xd3830512c6247ea0ull, 0xd66fd320f777fbb5ull};
  virtual void add_event(i_waitable_t* event) = 0;
  virtual void remove_event(i_waitable_t* event) = 0;
  virtual void subscribe(i_waitable_t* event, i_event_handler_t* handler) = 0;
  virtual void unsubscribe(i_waitable_t* event, i_event_handler_t* handler) = 0;
  // e_invalidarg for a null handler.
  virtual std::uint64_t add_timer(std::uint32_t interval_ms, i_timer_handler_t* handler) = 0;
  virtual void remove_timer(std::uint64_t id) = 0;
  virtual void remove_all_timers() = 0;
  // 0 = no limit.
  virtual std::uint32_t wait(std::uint32_t timeout_ms) = 0;
  virtual waitable_ref_t last_event() = 0;
  virtual void close() = 0;
  virtual void run() = 0;
  // From any thread.
  virtual void quit() = 0;
};
using dispatcher_ref_t = base::auto_acquire_t<i_event_dispatcher_t>;

class i_runtime_host_t : public i_event_dispatcher_t {
 public:
  static constexpr guid_t interface_id{0x519fcffe769b33caull, 0x15ee5edadc43ae69ull};
  // The message held by the latest wait that returned 3.
  virtual fiber::msg_ref_t take_message() = 0;
};

}  // namespace quiver
