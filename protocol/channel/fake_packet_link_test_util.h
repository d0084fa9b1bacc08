#pragma once
// A link for tests: it serialises what is sent through it and delivers given
// bytes to its handlers the way an inter-process endpoint would.

#include <cstdint>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_handler_table.h"
#include "base/wire/packet_registry.h"
#include "protocol/channel/packet_link.h"

namespace app::test {

class fake_packet_link_t final : public i_packet_link_t {
 public:
  struct sent_t {
    std::vector<std::uint8_t> bytes;  // id byte and fields
    std::uint8_t queue;
    std::uint32_t channel;
  };

  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override {
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    registry.write_packet(packet, writer);
    const std::uint8_t* at = buffer.peek(buffer.size());
    sent.push_back({std::vector<std::uint8_t>(at, at + buffer.size()), queue, channel});
  }
  packet_statistics_t statistics() const override { return {}; }

  void set_handler(const base::prot::packet_handler_slot_t& binder) override {
    binder.get()->register_factory(registry);
    handlers.set_handler(binder);
    ++set_calls;
  }
  void remove_handler(const base::prot::packet_handler_t& binder) override {
    registry.remove_factory(binder.packet_id());
    handlers.remove_handler(binder);
    ++remove_calls;
  }

  // Rebuilds one packet from its bytes and hands it to its handler; false
  // when nothing was dispatched.
  bool deliver(const std::vector<std::uint8_t>& bytes) {
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
    if (!packet) return false;
    handlers.dispatch(packet);
    return true;
  }

  base::prot::packet_registry_t registry;
  base::prot::packet_handler_table_t handlers;
  std::vector<sent_t> sent;
  int set_calls = 0;
  int remove_calls = 0;
};

}  // namespace app::test
