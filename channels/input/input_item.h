#pragma once
// An input packet as an item of a feature's sequenced queue: its sequence
// byte is its generation, one packet per generation, so every packet type
// of a feature shares one order.

#include "base/dispatch/sequenced_item.h"
#include "base/wire/packet.h"

namespace app {

class input_item_t : public base::sequenced_item_t {
 public:
  input_item_t(base::auto_acquire_t<tqnet::packet_t> packet, std::uint8_t sequence)
      : packet_(std::move(packet)), sequence_(sequence) {}
  std::uint8_t generation() const override { return sequence_; }
  std::uint8_t generation_size() const override { return 1; }
  const base::auto_acquire_t<tqnet::packet_t>& packet() const { return packet_; }

 private:
  base::auto_acquire_t<tqnet::packet_t> packet_;
  std::uint8_t sequence_;
};

inline base::sequenced_item_ref_t make_input_item(base::auto_acquire_t<tqnet::packet_t> packet) {
  const auto sequence = static_cast<std::uint8_t>(packet->channel_id());
  return base::sequenced_item_ref_t(new input_item_t(std::move(packet), sequence));
}

}  // namespace app
