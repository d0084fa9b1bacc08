#include "net/address/network_fingerprint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/crypto/digest.h"
#include "net/net_test_util.h"

namespace tqnet {
namespace {

const char* netstat_text =
    "Routing tables\n"
    "\n"
    "Internet:\n"
    "Destination        Gateway            Flags        Netif Expire\n"
    "default            192.168.1.1        UGScg          en0\n"
    "default            10.0.0.1           UGScIg         en1\n"
    "default            link#17            UCSIg        utun3\n"
    "default            172.16.0.1         UGScg          en2\n"
    "10.0.0.1           0:11:22:33:44:55   UHLWIir        en1   1200\n"
    "127.0.0.1          127.0.0.1          UH             lo0\n"
    "192.168.1.1        a4:2b:b0:1:2:3     UHLWIir        en0   1199\n"
    "192.168.1.1        a4:2b:b0:9:9:9     UHLWIir        en5   1199\n";

TEST(network_fingerprint, netstat_table_in_order) {
  const std::vector<gateway_route_t> routes = parse_netstat_routes(netstat_text);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_STREQ(routes[0].gateway.to_string().c_str(), "192.168.1.1");
  EXPECT_STREQ(routes[0].mac.to_string().c_str(), "a4:2b:b0:01:02:03");
  EXPECT_EQ(routes[0].interface, "en0");
  EXPECT_STREQ(routes[1].gateway.to_string().c_str(), "10.0.0.1");
  EXPECT_STREQ(routes[1].mac.to_string().c_str(), "00:11:22:33:44:55");
  EXPECT_TRUE(parse_netstat_routes("a\nb\nc\nd\n").empty());
  EXPECT_TRUE(
      parse_netstat_routes("a\nb\nc\nDestination Gateway Flags\ndefault 1.2.3.4 UG en0\n").empty());
}

// The gateway's link-layer address is its first host route on the same
// interface whose gateway has six parts.
TEST(network_fingerprint, netstat_takes_the_first_link_layer_host_route_of_a_gateway) {
  struct case_t {
    const char* name;
    const char* hosts;
    const char* mac;  // empty: the default route gives no record
  };
  const case_t cases[] = {
      {"two entries", "192.168.1.1 a4:2b:b0:1:2:3 UHLW en0\n192.168.1.1 a4:2b:b0:9:9:9 UHLW en0\n",
       "a4:2b:b0:01:02:03"},
      {"no link-layer text first",
       "192.168.1.1 link#4 UHLW en0\n192.168.1.1 0:1:2:3:4:5 UHLW en0\n", "00:01:02:03:04:05"},
      {"another interface first",
       "192.168.1.1 a4:2b:b0:9:9:9 UHLW en5\n192.168.1.1 a4:2b:b0:1:2:3 UHLW en0\n",
       "a4:2b:b0:01:02:03"},
      {"first one has an empty part",
       "192.168.1.1 a4::b0:1:2:3 UHLW en0\n192.168.1.1 a4:2b:b0:1:2:3 UHLW en0\n", ""},
      {"none", "192.168.1.2 a4:2b:b0:1:2:3 UHLW en0\n", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string("Routing tables\n\nInternet:\n") +
                             "Destination Gateway Flags Netif Expire\n" +
                             "default 192.168.1.1 UGScg en0\n" + c.hosts;
    const std::vector<gateway_route_t> routes = parse_netstat_routes(text);
    if (*c.mac == '\0') {
      EXPECT_TRUE(routes.empty());
      continue;
    }
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_STREQ(routes[0].mac.to_string().c_str(), c.mac);
  }
}

const char* route_text =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wlp2s0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "docker0\t00000000\t010011AC\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
    "tun0\t00000000\t01000A0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* arp_text =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         a4:2b:b0:01:02:03     *        eth0\n"
    "10.0.0.1         0x1         0x0         00:00:00:00:00:00     *        wlp2s0\n"
    "172.17.0.1       0x1         0x2         02:42:ac:11:00:01     *        docker0\n";

TEST(network_fingerprint, proc_tables_and_resolver_file) {
  const std::vector<gateway_route_t> routes = parse_proc_routes(route_text, arp_text);
  // wlp2s0's gateway has no link-layer entry yet; docker0 and tun0 do not count.
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_STREQ(routes[0].gateway.to_string().c_str(), "192.168.1.1");
  EXPECT_STREQ(routes[0].mac.to_string().c_str(), "a4:2b:b0:01:02:03");

  base::ip_address_t dns;
  EXPECT_TRUE(parse_resolv_conf(
      "# x\nnameserver fe80::1%eth0\nnameserver 0.0.0.0\nnameserver 192.168.1.53\n", dns));
  EXPECT_STREQ(dns.to_string().c_str(), "192.168.1.53");
  EXPECT_TRUE(parse_resolv_conf("nameserver fd00::53\nnameserver fd00::54\n", dns));
  EXPECT_STREQ(dns.to_string().c_str(), "fd00:0:0:0:0:0:0:53");
  EXPECT_FALSE(parse_resolv_conf("search local\n", dns));
}

std::string hex_sha1(const std::vector<std::uint8_t>& bytes) {
  return base::sha1(bytes.data(), static_cast<std::uint32_t>(bytes.size())).to_hex().c_str();
}

TEST(network_fingerprint, records_and_identity_text) {
  const gateway_route_t route = parse_proc_routes(route_text, arp_text).at(0);
  network_locations_t list;
  const network_location_t gateway = gateway_location(route);
  EXPECT_EQ(std::string(gateway.id.to_hex().c_str()),
            hex_sha1({192, 168, 1, 1, 0xa4, 0x2b, 0xb0, 1, 2, 3}));
  EXPECT_EQ(gateway.parent.size(), 0u);
  EXPECT_EQ(gateway.vendor_prefix_byte, 0xb0);
  const std::uint8_t word[2] = {0xa4, 0x2b};
  std::uint16_t expected_word;
  std::memcpy(&expected_word, word, 2);
  EXPECT_EQ(gateway.vendor_prefix_word, expected_word);
  list.append(gateway);

  base::network_interface_list_t interfaces;
  base::network_interface_t other, lan;
  other.address.parse("10.9.9.9");
  other.netmask.parse("255.0.0.0");
  lan.address.parse("192.168.1.20");
  lan.netmask.parse("255.255.255.0");
  interfaces.append(other);
  interfaces.append(lan);
  base::ip_address_t dns;
  dns.parse("192.168.1.53");
  add_subnet_location(list, gateway.id, route, nullptr, interfaces);
  EXPECT_EQ(list.count(), 1u);  // no DNS server, no subnet record
  add_subnet_location(list, gateway.id, route, &dns, interfaces);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(
      std::string(list[1].id.to_hex().c_str()),
      hex_sha1({192, 168, 1, 1, 0xa4, 0x2b, 0xb0, 1, 2, 3, 192, 168, 1, 0, 24, 192, 168, 1, 53}));
  EXPECT_EQ(list[1].parent, gateway.id);

  // Identity: the digest of the ids; weekly, plus the week at the list's offset.
  std::vector<std::uint8_t> ids;
  for (const network_location_t& r : list)
    ids.insert(ids.end(), r.id.data(), r.id.data() + r.id.size());
  EXPECT_EQ(std::string(network_identity_text(list, false, 0).c_str()), hex_sha1(ids));
  const std::uint8_t* last = list[1].id.data();
  const std::uint32_t offset =
      (last[0] | last[1] << 8 | last[2] << 16 | static_cast<std::uint32_t>(last[3]) << 24) % 10080;
  const std::uint64_t minute = 60000000ull;
  const std::uint64_t boundary = (10080ull * 2900 - offset) * minute;  // a week starts here
  const base::string_t before = network_identity_text(list, true, boundary - 1);
  EXPECT_EQ(network_identity_text(list, true, boundary - 6 * 24 * 60 * minute), before);
  const base::string_t after = network_identity_text(list, true, boundary);
  EXPECT_NE(after, before);
  std::vector<std::uint8_t> with_week = ids;
  for (int i = 0; i < 8; ++i) with_week.push_back(static_cast<std::uint8_t>(2900ull >> (8 * i)));
  EXPECT_EQ(std::string(after.c_str()), hex_sha1(with_week));

  network_locations_t empty;
  EXPECT_EQ(std::string(network_identity_text(empty, false, 0).c_str()), hex_sha1({}));
}

TEST(network_fingerprint, collection_reads_the_tables_below_the_root) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / "korvane_fingerprint_test";
  std::filesystem::create_directories(root / "proc/net");
  std::filesystem::create_directories(root / "etc");
  std::ofstream(root / "proc/net/route") << route_text;
  std::ofstream(root / "proc/net/arp") << arp_text;
  std::ofstream(root / "etc/resolv.conf") << "nameserver 192.168.1.53\n";
  const char* previous = std::getenv("KORVANE_ROOT");
  const std::string saved = previous ? previous : "";
  ::setenv("KORVANE_ROOT", root.c_str(), 1);
  test::run_on_fiber([](fiber::scheduler_t&) {
    network_location_collector_t collector;
    fiber::msg_ref_t got = test::receive_matching([](const fiber::msg_ref_t& m) {
      return fiber::msg_cast<network_locations_msg_t>(m) != nullptr;
    });
    ASSERT_TRUE(got);
    const network_locations_t& list = fiber::msg_cast<network_locations_msg_t>(got)->locations;
    ASSERT_GE(list.count(), 1u);
    EXPECT_EQ(std::string(list[0].id.to_hex().c_str()),
              hex_sha1({192, 168, 1, 1, 0xa4, 0x2b, 0xb0, 1, 2, 3}));
  });
  if (previous)
    ::setenv("KORVANE_ROOT", saved.c_str(), 1);
  else
    ::unsetenv("KORVANE_ROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tqnet
