#pragma once
// Wake-ups for a fiber: signal_msg_t carries a fired event to the fiber; the
// fiber event posts one to its fiber instead of having a descriptor.

#include <mutex>

#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "rpc/core/event.h"

namespace quiver {

class signal_msg_t : public fiber::message_t<signal_msg_t> {
 public:
  static constexpr const char msg_name[] = "signal_msg_t";
  explicit signal_msg_t(i_waitable_t* fired) : event(fired) {}
  FIBER_MSG_FIELDS(event)
  waitable_ref_t event;
};

// The framework's own quit message of the fiber dispatcher.
class quit_msg_t : public fiber::message_t<quit_msg_t> {
 public:
  static constexpr const char msg_name[] = "quit_msg_t";
};

class fiber_event_t final : public object_t<i_event_t> {
 public:
  // Bound to the fiber until it ends.
  explicit fiber_event_t(fiber::fiber_t* target);
  ~fiber_event_t() override;

  i_unknown_t* query_interface(const guid_t& id) override {
    return answer_event<fiber_event_t, i_event_t, i_waitable_t>(this, id);
  }
  std::int32_t fd() override { return 0; }
  void reset() override {}
  bool is_open() override;
  void signal() override;

 private:
  class exit_watch_t final : public fiber::exit_handler_t {
   public:
    explicit exit_watch_t(fiber_event_t& event) : event_(event) {}
    void on_exit(fiber::fiber_t* ending) override;

   private:
    fiber_event_t& event_;
  };

  std::mutex lock_;
  fiber::fiber_ref_t fiber_;
  exit_watch_t exit_watch_{*this};
};

}  // namespace quiver
