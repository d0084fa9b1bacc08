#pragma once
// The two faces of a packet link: a sink that sends packets on a queue for a
// channel, and a host that keeps one handler per packet id. Inter-process
// endpoints and session packet channels are both links, so a channel can sit
// on either.

#include <cstdint>

#include "base/wire/packet.h"
#include "base/wire/packet_handler.h"

namespace app {

struct packet_statistics_t {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint32_t counter = 0;
};

class i_packet_sink_t {
 public:
  virtual ~i_packet_sink_t() = default;
  // The packet stays the caller's; the link only reads it.
  virtual void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) = 0;
  virtual packet_statistics_t statistics() const = 0;
};

class i_packet_handler_host_t {
 public:
  virtual ~i_packet_handler_host_t() = default;
  // The binder registers its packet class's factory (unless the id has one)
  // and is kept by copy under its id.
  virtual void set_handler(const base::prot::packet_handler_slot_t& binder) = 0;
  // Forgets both the factory and the handler of the binder's id.
  virtual void remove_handler(const base::prot::packet_handler_t& binder) = 0;
};

// What a channel needs of the object below it.
class i_packet_link_t : public i_packet_sink_t, public i_packet_handler_host_t {};

// The channel id that stands for "the channel's default".
inline constexpr std::uint32_t default_channel = 0xFFFFFFFFu;

}  // namespace app
