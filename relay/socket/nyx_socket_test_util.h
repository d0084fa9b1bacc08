#pragma once
// Helpers of the combined socket's tests (included by tests only): the test
// fiber's mail kept in order while it waits, and the owner events of one
// socket picked out of it.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"
#include "net/framing/packet_endpoint.h"
#include "net/net_test_util.h"
#include "relay/socket/nyx_socket_fakes_test_util.h"

namespace tqnet::test {

// The test fiber's mail taken while it waits; the fiber-test runners give
// every test an empty one.
inline std::deque<fiber::msg_ref_t>& inbox() { return fiber::test::set_aside_mail(); }

template <class F>
void run_test(F body, std::chrono::seconds limit = std::chrono::seconds(30)) {
  run_on_fiber(body, limit);
}

// Drops the mail of `source` (by address only: it may be gone already), so
// that an object made later at the same address never reads it.
inline void forget_mail_of(const void* source) {
  std::erase_if(inbox(),
                [source](const fiber::msg_ref_t& msg) { return msg->ordering_source() == source; });
}
// A socket's events name its binding, a base at an address of its own.
inline void forget_mail_of(const fiber_bound_t* source) {
  forget_mail_of(static_cast<const void*>(source));
}

// Lets the other fibers run what they have.
inline void settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) one_round(inbox());
}

// Owner messages of `socket` now in the mailbox, by name.
inline std::vector<std::string> owner_events(packet_endpoint_t* socket,
                                             std::vector<fiber::msg_ref_t>* kept = nullptr) {
  std::vector<std::string> names;
  for (fiber::msg_ref_t msg = fiber::current()->pop_message(true); msg;
       msg = fiber::current()->pop_message(true))
    inbox().push_back(msg);
  std::deque<fiber::msg_ref_t> others;
  for (const fiber::msg_ref_t& msg : inbox()) {
    auto* event = fiber::msg_cast<endpoint_msg_t>(msg);
    if (!event || event->endpoint() != socket) {
      others.push_back(msg);
      continue;
    }
    names.push_back(msg->name().c_str());
    if (kept) kept->push_back(msg);
  }
  inbox().swap(others);
  return names;
}

// Waits up to `ms` for an owner event of `socket` named `name`; the events
// before it stay in the inbox.
inline fiber::msg_ref_t wait_event(packet_endpoint_t* socket, const std::string& name,
                                   std::uint32_t ms = 8000) {
  auto take = [&]() -> fiber::msg_ref_t {
    for (auto it = inbox().begin(); it != inbox().end(); ++it) {
      auto* event = fiber::msg_cast<endpoint_msg_t>(*it);
      if (event && event->endpoint() == socket && std::string((*it)->name().c_str()) == name) {
        fiber::msg_ref_t found = *it;
        inbox().erase(it);
        return found;
      }
    }
    return fiber::msg_ref_t();
  };
  if (fiber::msg_ref_t found = take()) return found;
  fiber::timer_t timer;
  timer.start(ms);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return fiber::msg_ref_t();
    inbox().push_back(msg);
    if (fiber::msg_ref_t found = take()) return found;
  }
}

// The payload of a data_msg_t as text; "none" for anything else.
inline std::string payload_text(const fiber::msg_ref_t& msg) {
  auto* data = fiber::msg_cast<packet_endpoint_t::data_msg_t>(msg);
  if (!data) return "none";
  return std::string(reinterpret_cast<const char*>(data->data.data()), data->data.size());
}

}  // namespace tqnet::test
