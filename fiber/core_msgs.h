#pragma once
// The messages of the fiber layer itself.

#include <cstdint>

#include "fiber/msg.h"

namespace fiber {

class fiber_t;

// Asks the receiving fiber to end.
class quit_msg_t : public message_t<quit_msg_t> {
 public:
  static constexpr const char msg_name[] = "quit_msg_t";
};

// Tells a joining fiber that the fiber it joined has ended.
class quit_done_msg_t : public message_t<quit_done_msg_t> {
 public:
  static constexpr const char msg_name[] = "quit_done_msg_t";
};

// Something happened to a fiber; member 0 names it (not counted).
class fiber_event_msg_t : public message_t<fiber_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "fiber_event_msg_t";
  explicit fiber_event_msg_t(fiber_t* subject = nullptr) : fiber(subject) {}
  FIBER_MSG_FIELDS(fiber)
  fiber_t* fiber;
};

// A watched fiber has ended; member 0 is that fiber.
class quit_info_msg_t : public message_t<quit_info_msg_t, fiber_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "quit_info_msg_t";
  using message_t::message_t;
};

// A scheduler timer fell due; member 0 is its id. Timer objects turn it into
// their own expiry message.
class timer_msg_t : public message_t<timer_msg_t> {
 public:
  static constexpr const char msg_name[] = "timer_msg_t";
  explicit timer_msg_t(std::uint32_t id = 0) : timer_id(id) {}
  FIBER_MSG_FIELDS(timer_id)
  std::uint32_t timer_id;
};

}  // namespace fiber
