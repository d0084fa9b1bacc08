#pragma once
// Writes packets onto a framed packet endpoint of the service (an IPC
// socket or a network link) and hands the packets received on it to
// handlers by packet id, as a message filter of the fiber that owns it.
// Refuses a packet while the endpoint already holds too much unsent: the
// caller waits for room (send notification) instead of growing the buffer.

#include <cstdint>
#include <functional>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/packet.h"
#include "base/wire/packet_registry.h"
#include "fiber/fiber.h"
#include "net/framing/packet_endpoint.h"

namespace app {

class framed_packet_writer_t : public base::acquirable_t, public fiber::message_filter_t {
 public:
  using packet_ref_t = base::auto_acquire_t<tqnet::packet_t>;
  // Gets the writer and the packet; gives the message to keep, or none.
  using handler_t = std::function<fiber::msg_ref_t(framed_packet_writer_t&, const packet_ref_t&)>;
  static constexpr std::uint32_t max_pending = 20u << 20;

  // With `attach`, becomes a filter of the current fiber.
  framed_packet_writer_t(tqnet::packet_endpoint_t* stream, bool attach);
  ~framed_packet_writer_t() override;

  // result_success; result_limit_exceeded when the stream holds too much
  // unsent or the packet is too large for its framing.
  result_t send(const tqnet::packet_t& packet);
  tqnet::packet_endpoint_t* stream() const { return stream_; }
  void clear() { buffer_.clear(); }
  base::prot::packet_registry_t& registry() { return registry_; }
  void set_handler(std::uint8_t id, const handler_t& handler) { handlers_[id] = handler; }

  // Runs the messages already queued for the current fiber through this
  // filter and puts back what comes out, in order.
  void drain();
  fiber::msg_ref_t filter(const fiber::msg_ref_t& msg) override;

 private:
  base::logger_t logger_;
  fiber::fiber_t* fiber_ = nullptr;
  tqnet::packet_endpoint_t* stream_;
  base::byte_buffer_t buffer_;
  base::prot::packet_registry_t registry_;
  handler_t handlers_[256];
};

}  // namespace app
