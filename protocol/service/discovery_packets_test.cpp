#include "protocol/service/discovery_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

// reserved 7; item id 1, name "u", client id 5, alias "a", address "";
// picture "p"; os 2; "c"; "tq".
constexpr const char* host_bytes =
    "00000007 0000000000000001 00000001 75 00000005 00000001 61 00000000"
    "00000001 70 02 00000001 63 00000002 7471";

discovery_host_t sample_host() {
  discovery_host_t host;
  host.reserved = 7;
  host.roster_item.id = 1;
  host.roster_item.name = "u";
  host.roster_item.client_id = 5;
  host.roster_item.alias = "a";
  host.picture = base::auto_blob_t("p", 1);
  host.os_type = 2;
  host.comp_name = "c";
  host.prefix = "tq";
  return host;
}

TEST(discovery_packets, host_state_and_list_wire_forms) {
  EXPECT_WIRE(discovery_host_packet_t(sample_host()), std::string("4d") + host_bytes);
  auto host = read_clean<discovery_host_packet_t>(std::string("4d") + host_bytes);
  EXPECT_EQ(host->host.client_id(), 5u);
  EXPECT_STREQ(host->host.prefix.c_str(), "tq");

  EXPECT_WIRE(discovery_state_packet_t(discovery_state_packet_t::starting), "46 02");
  EXPECT_EQ(read_clean<discovery_state_packet_t>("46 07")->state, 7u);

  EXPECT_WIRE(discovery_hosts_packet_t({sample_host(), sample_host()}),
              std::string("41 00000002") + host_bytes + host_bytes);
  EXPECT_WIRE(discovery_hosts_packet_t(), "41 00000000");
}

TEST(discovery_packets, a_list_that_ends_early_keeps_no_partial_list) {
  // Two announced, one and a half present.
  const std::string cut = std::string("41 00000002") + host_bytes + "00000007 00";
  expect_dropped<discovery_hosts_packet_t>(cut);
  auto back = base::test::read_as<discovery_hosts_packet_t>(base::test::hex(cut));
  ASSERT_TRUE(back.packet);
  EXPECT_TRUE(back.packet->hosts.empty());
  // A count far beyond the bytes is refused before anything is kept.
  expect_dropped<discovery_hosts_packet_t>("41 ffffffff 00");
}

TEST(discovery_packets, state_names) {
  EXPECT_STREQ(discovery_state_packet_t::state_name(0), "running");
  EXPECT_STREQ(discovery_state_packet_t::state_name(1), "stopped");
  EXPECT_STREQ(discovery_state_packet_t::state_name(2), "starting");
  EXPECT_STREQ(discovery_state_packet_t::state_name(7), "unknown");
}

}  // namespace
}  // namespace app
