#pragma once
// An IPC endpoint seen as a packet link, so a session channel can sit on it:
// sends go to the endpoint whatever the queue, handlers are the endpoint's.

#include "app/ipc/ipc_endpoint.h"
#include "protocol/channel/packet_link.h"

namespace app {

class ipc_packet_link_t final : public i_packet_link_t {
 public:
  explicit ipc_packet_link_t(ipc_endpoint_t* endpoint) : endpoint_(endpoint) {}

  void send(const tqnet::packet_t& packet, std::uint8_t, std::uint32_t) override {
    endpoint_->send(packet);
  }
  packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t& binder) override {
    endpoint_->add_packet_handler(binder);
  }
  void remove_handler(const base::prot::packet_handler_t& binder) override {
    endpoint_->remove_packet_handler(binder);
  }

 private:
  ipc_endpoint_t* endpoint_;
};

}  // namespace app
