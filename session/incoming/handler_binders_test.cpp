// What the session relies on of its handler binders: a binder of a virtual
// member reaches the most derived override, holds the packet for the call,
// and installing a factory never replaces the one an id has.

#include <gtest/gtest.h>

#include "base/wire/data_reader.h"
#include "base/wire/packet_handler.h"
#include "base/wire/packet_registry.h"
#include "protocol/session/host_link_packets.h"

namespace app {
namespace {

struct base_receiver_t {
  virtual ~base_receiver_t() = default;
  virtual void on_state(const base::auto_acquire_t<link_state_packet_t>&) { ++base_calls; }
  int base_calls = 0;
};

struct derived_receiver_t : base_receiver_t {
  void on_state(const base::auto_acquire_t<link_state_packet_t>& packet) override {
    ++derived_calls;
    held = packet;
  }
  int derived_calls = 0;
  base::auto_acquire_t<link_state_packet_t> held;
};

// Same id, another class: stands for a second registration of 0x05.
class other_05_t : public tqnet::fields_packet_t<other_05_t, 0x0500> {
 public:
  explicit other_05_t(base::prot::data_reader_t& reader) { read_from(reader); }
  template <class io_t>
  void fields(io_t&) {}
};

TEST(handler_binders, virtual_members_dispatch_to_the_override_and_the_first_factory_stays) {
  derived_receiver_t receiver;
  using binder_t = base::prot::member_packet_handler_t<link_state_packet_t, base_receiver_t>;
  const base::prot::packet_handler_slot_t slot(binder_t(&receiver, &base_receiver_t::on_state));
  EXPECT_EQ(slot.get()->packet_id(), 0x05u);

  base::prot::packet_registry_t registry;
  slot.get()->register_factory(registry);
  registry.add_factory(0x05, base::prot::make_packet_factory<other_05_t>());
  const std::uint8_t bytes[] = {0x05, 0x03, 0x01};
  base::prot::data_reader_be_t reader(bytes, sizeof bytes);
  base::auto_acquire_t<tqnet::packet_t> packet = registry.read_packet(reader);
  ASSERT_TRUE(packet);
  ASSERT_NE(dynamic_cast<link_state_packet_t*>(packet.get()), nullptr);

  base::prot::packet_handler_slot_t copy;
  copy = slot;
  copy.get()->handle(packet);
  EXPECT_EQ(receiver.derived_calls, 1);
  EXPECT_EQ(receiver.base_calls, 0);
  packet = base::auto_acquire_t<tqnet::packet_t>();
  // The member kept its reference; the packet lives on with it.
  ASSERT_TRUE(receiver.held);
  EXPECT_EQ(receiver.held->sequence, 3u);
  EXPECT_TRUE(receiver.held->flag);
}

}  // namespace
}  // namespace app
