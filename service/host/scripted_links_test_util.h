#pragma once
// Links whose test answers what the host sends, on the host's fiber, as
// the peer or the session process would.

#include <functional>

#include "fiber/fiber.h"
#include "service/host/host_test_util.h"

namespace app::test {

// Posts a packet to the current fiber as `source` delivered it.
template <class P>
void deliver(const void* source, P* packet) {
  fiber::post(fiber::current(), packet_msg(source, packet));
}

class scripted_peer_t : public fake_peer_link_t {
 public:
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    fake_peer_link_t::push(packet, queue);
    if (on_push) on_push(pushed.back());
  }
  std::function<void(const sent_packet_t&)> on_push;
};

class scripted_process_t : public fake_process_link_t {
 public:
  result_t send(const tqnet::packet_t& packet) override {
    fake_process_link_t::send(packet);
    if (on_send) on_send(sent.back());
    return result_t::from_result_code(result_success);
  }
  std::function<void(const sent_packet_t&)> on_send;
};

}  // namespace app::test
