#include "protocol/service/forwarded_packets.h"

#include <gtest/gtest.h>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "base/wire/wire_test_util.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

TEST(forwarded_packets, invitation_state_in_both_byte_orders_and_its_revision) {
  const std::uint8_t token_bytes[] = {1, 2, 3};
  const invitation_state_packet_t packet(2, base::auto_blob_t(token_bytes, 3), 42, 0, "");
  EXPECT_WIRE(packet, "00 00 0000000000000000 00000003 010203 02 000000000000002a 00 00000000");

  // The little-endian form that travels through the relay.
  base::byte_buffer_t bytes;
  base::prot::data_writer_le_t writer(bytes);
  base::prot::packet_registry_t registry;
  registry.add_factory(0, base::prot::make_packet_factory<invitation_state_packet_t>());
  registry.write_packet(packet, writer);
  const auto little =
      base::test::hex("00 00 0000000000000000 03000000 010203 02 2a00000000000000 00 00000000");
  EXPECT_EQ(
      std::vector<std::uint8_t>(bytes.peek(bytes.size()), bytes.peek(bytes.size()) + bytes.size()),
      little);
  base::prot::data_reader_le_t reader(little.data(), static_cast<std::uint32_t>(little.size()));
  auto back = registry.read_packet(reader);
  auto* typed = dynamic_cast<invitation_state_packet_t*>(back.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->state, 2);
  EXPECT_EQ(typed->value, 42u);
  EXPECT_EQ(typed->token.size(), 3u);

  // Another revision or short data gives no packet.
  const auto other_revision = base::test::hex("00 01 0000000000000000 00000000 02");
  base::prot::data_reader_le_t refused(other_revision.data(),
                                       static_cast<std::uint32_t>(other_revision.size()));
  EXPECT_FALSE(registry.read_packet(refused));
  const auto short_data = base::test::hex("00 00 0000000000000000 ff000000 01");
  base::prot::data_reader_le_t cut(short_data.data(),
                                   static_cast<std::uint32_t>(short_data.size()));
  EXPECT_FALSE(registry.read_packet(cut));
}

TEST(forwarded_packets, state_names) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {1, "active"},  {2, "rejected"}, {3, "canceled"}, {4, "failed"},
      {0, "unknown"}, {7, "unknown"},  {255, "unknown"}};
  for (const auto& [state, name] : cases) EXPECT_STREQ(invitation_state_name(state), name);
}

}  // namespace
}  // namespace app
