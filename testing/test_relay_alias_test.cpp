// Aliases at the test relay, through raw clients: a claim (0x04) is
// granted unique in the directory, and a lookup by alias (0x06 kind 2)
// finds its holder.

#include <gtest/gtest.h>

#include "testing/raw_relay_client.h"
#include "testing/test_relay.h"

namespace testing {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds wait{5000};

struct alias_fixture_t : ::testing::Test {
  test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  raw_relay_client_t a, b;
  accept_spec_t a_accept, b_accept;

  void SetUp() override {
    for (auto [client, accept] : {std::pair{&a, &a_accept}, std::pair{&b, &b_accept}}) {
      ASSERT_TRUE(client->connect(relay.address("r1"), relay.port("r1"), relay.ca_pem()));
      ASSERT_TRUE(client->hello(0x81, *accept));
    }
  }
  // The code of the 0x05 and the alias it grants.
  std::uint8_t claim(raw_relay_client_t& client, std::uint32_t id, const std::string& alias,
                     std::string& granted) {
    EXPECT_TRUE(client.send_packet(wire_writer_t().u8(0x04).u8(0).u32(id).str(alias).take()));
    bytes_t packet;
    EXPECT_TRUE(client.read_packet(0x05, packet, wait));
    wire_reader_t r(packet, 2);
    EXPECT_EQ(r.u32(), id);
    const std::uint8_t code = static_cast<std::uint8_t>(r.u8());
    granted = code == 1 ? r.str() : "";
    EXPECT_TRUE(r.ok());
    return code;
  }
  // The code of the 0x07; `peer_id` and `peer_alias` from its record.
  std::uint8_t lookup(const std::string& alias, std::uint32_t& peer_id, std::string& peer_alias) {
    EXPECT_TRUE(
        a.send_packet(wire_writer_t().u8(0x06).u8(1).u32(77).u8(2).str(alias).u32(0).take()));
    bytes_t packet;
    EXPECT_TRUE(a.read_packet(0x07, packet, wait));
    wire_reader_t r(packet, 2);
    EXPECT_EQ(r.u32(), 77u);
    const std::uint8_t code = static_cast<std::uint8_t>(r.u8());
    if (code == 1) {
      r.u32();  // flags
      peer_id = r.u32();
      peer_alias = r.str();
    }
    EXPECT_TRUE(r.ok());
    return code;
  }
};

TEST_F(alias_fixture_t, a_claimed_alias_names_one_client_and_is_found_by_a_lookup) {
  std::string granted;
  // The holder may ask again; another client gets a numbered alias; an
  // empty one is refused with "tqnet_invalid_alias".
  EXPECT_EQ(claim(a, 1, "desk@example", granted), 1);
  EXPECT_EQ(granted, "desk@example");
  EXPECT_EQ(claim(a, 2, "desk@example", granted), 1);
  EXPECT_EQ(granted, "desk@example");
  EXPECT_EQ(claim(b, 3, "desk@example", granted), 1);
  EXPECT_EQ(granted, "desk-2@example");
  EXPECT_EQ(claim(b, 4, "", granted), 5);
  EXPECT_EQ(relay.clients()[1].alias, "desk-2@example");

  std::uint32_t id = 0;
  std::string alias;
  EXPECT_EQ(lookup("desk-2@example", id, alias), 1);
  EXPECT_EQ(id, b_accept.client_id);
  EXPECT_EQ(alias, "desk-2@example");
  EXPECT_EQ(lookup("desk@example", id, alias), 1);
  EXPECT_EQ(id, a_accept.client_id);
  EXPECT_EQ(lookup("nobody@example", id, alias), 23);
}

}  // namespace
}  // namespace testing
