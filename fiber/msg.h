#pragma once
// Messages between fibers: counted heap objects recognised by a numeric type
// id per class instead of run-time type information.
//
// Declaring a message class:
//
//   class ping_msg_t : public fiber::message_t<ping_msg_t> {
//    public:
//     static constexpr const char msg_name[] = "ping_msg_t";
//     FIBER_MSG_FIELDS(owner, payload)   // optional: members 0, 1, ...
//     connection_t* owner = nullptr;
//     payload_ref_t payload;             // a counted reference, for msg_take_payload
//   };
//
// A class derives from another message class by naming it as the second
// argument: message_t<quit_info_msg_t, fiber_event_msg_t>.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"

namespace fiber {

// Hands out the next type id (the first is 1); atomic.
std::uint32_t next_message_type_id();

class msg_t;
using msg_ref_t = base::auto_acquire_t<msg_t>;

class msg_t : public base::acquirable_t {
 public:
  msg_t() = default;
  msg_t(const msg_t&) = delete;
  msg_t& operator=(const msg_t&) = delete;
  // Releases the chain behind this message without recursing through it.
  ~msg_t() override;

  static std::uint32_t type_id();

  // The class name, for log lines; "[unknown]" here.
  virtual base::string_t name() const;
  // True for the type id of this class and of every class it derives from.
  virtual bool is_a(std::uint32_t id) const;
  // The address of payload member `index`, null when there is none.
  virtual void* field(std::uint32_t index);

  // The object whose messages keep their order among themselves when some
  // are set aside during a wait (a stream, a link's channel); null here.
  virtual const void* ordering_source() const;

  // The message's name, or "[null]" for an empty reference.
  static base::string_t name_of(const msg_ref_t& msg);

  // A chain of messages that a filter hands back in place of one; a queue
  // takes the chain apart when it links it.
  msg_ref_t next;

  // Set while a queue (a mailbox or a set-aside queue) links this message;
  // queues check it so that one message is never linked twice.
  bool is_queued() const { return queued_.load(std::memory_order_relaxed); }
  // The following message of the queue that links this one, null at its end.
  msg_t* queue_next() const { return queue_next_; }

 private:
  friend class message_queue_t;
  std::atomic<bool> queued_{false};
  // Bare link: the queue holds one count per linked message itself, so that
  // linking and unlinking cost no holder locks.
  msg_t* queue_next_ = nullptr;
};

template <class self_t, class base_t = msg_t>
class message_t : public base_t {
 public:
  using base_t::base_t;

  // Taken from the counter the first time anything asks.
  static std::uint32_t type_id() {
    static const std::uint32_t id = next_message_type_id();
    return id;
  }
  base::string_t name() const override { return base::string_t(self_t::msg_name); }
  bool is_a(std::uint32_t id) const override { return id == type_id() || base_t::is_a(id); }
};

namespace detail {
inline void* field_at(std::uint32_t) { return nullptr; }
template <class first_t, class... rest_t>
void* field_at(std::uint32_t index, first_t& first, rest_t&... rest) {
  return index == 0 ? static_cast<void*>(&first) : field_at(index - 1, rest...);
}
}  // namespace detail

// Numbers the listed members 0, 1, ... for field().
#define FIBER_MSG_FIELDS(...)                             \
  void* field(std::uint32_t index) override {             \
    return ::fiber::detail::field_at(index, __VA_ARGS__); \
  }

template <class T>
T* msg_cast(msg_t* msg) {
  return msg && msg->is_a(T::type_id()) ? static_cast<T*>(msg) : nullptr;
}
template <class T>
T* msg_cast(const msg_ref_t& msg) {
  return msg_cast<T>(msg.get());
}

// The message when it is a T whose member 0 is a pointer equal to `owner`.
template <class T>
T* msg_match(const void* owner, msg_t* msg) {
  T* typed = msg_cast<T>(msg);
  if (!typed) return nullptr;
  const void* slot = typed->field(0);
  if (!slot) return nullptr;
  const void* stored;
  std::memcpy(&stored, slot, sizeof stored);
  return stored == owner ? typed : nullptr;
}
template <class T>
T* msg_match(const void* owner, const msg_ref_t& msg) {
  return msg_match<T>(owner, msg.get());
}

// A copy of member 1 (a counted reference of type T::payload_ref_t) when the
// message is a T meant for `owner`; otherwise an empty reference.
template <class T>
typename T::payload_ref_t msg_take_payload(const void* owner, const msg_ref_t& msg) {
  T* typed = msg_match<T>(owner, msg.get());
  if (!typed) return typename T::payload_ref_t();
  const void* slot = typed->field(1);
  if (!slot) return typename T::payload_ref_t();
  return *static_cast<const typename T::payload_ref_t*>(slot);
}

}  // namespace fiber
