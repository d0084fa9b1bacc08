#pragma once
// Removes the messages of one class from a fiber's mailbox and from the
// queues its waits have set aside, keeping the order of the rest.

#include <cstdint>

#include "fiber/msg.h"

namespace fiber {

class fiber_t;

namespace detail {
using purge_test_t = bool (*)(msg_t* msg, const void* owner);
// Drops what `test` selects from the mailbox (without filters) and the
// set-aside queues; the rest keep their order. Returns the number dropped.
std::uint32_t purge_if(fiber_t* fiber, purge_test_t test, const void* owner);
}  // namespace detail

// Every T.
template <class T>
std::uint32_t purge_messages(fiber_t* fiber) {
  return detail::purge_if(
      fiber, [](msg_t* msg, const void*) { return msg_cast<T>(msg) != nullptr; }, nullptr);
}

// Every T whose member 0 points at `owner`.
template <class T>
std::uint32_t purge_messages(fiber_t* fiber, const void* owner) {
  return detail::purge_if(
      fiber, [](msg_t* msg, const void* o) { return msg_match<T>(o, msg) != nullptr; }, owner);
}

}  // namespace fiber
