#include "base/net/ip_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error/exception.h"

namespace {

using base::ip_address_t;
using base::ip_network_t;
using base::ipv4_address_t;
using base::ipv6_address_t;
using base::string_t;

ip_address_t addr(const char* text) {
  ip_address_t a;
  EXPECT_TRUE(a.parse(text)) << text;
  return a;
}

std::string str(const string_t& s) { return s.c_str(); }

TEST(ip_address, ipv4_text) {
  struct case_t {
    const char* text;
    bool ok;
    uint8_t bytes[4];
  };
  const case_t cases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"010.1.1.1", true, {10, 1, 1, 1}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2.3.256", false, {}},
      {"1..2.3", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1.2.3.-4", false, {}},
      {"1.2.3.", false, {}},
      {"", false, {}},
      {"4294967297.1.1.1", false, {}},  // must not wrap to 1.1.1.1
      {"1.2.3.0x4", false, {}},
  };
  for (const auto& c : cases) {
    ipv4_address_t a(9, 9, 9, 9);
    EXPECT_EQ(a.parse(c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(a.bytes, c.bytes, 4), 0) << c.text;
      EXPECT_EQ(str(a.to_string()), c.text[0] == '0' && c.text[1] == '1' ? "10.1.1.1" : c.text);
    } else {
      EXPECT_EQ(str(a.to_string()), "9.9.9.9") << "unchanged after " << c.text;
    }
  }
}

TEST(ip_address, ipv4_numbers_and_masks) {
  const ipv4_address_t a(192, 168, 1, 1);
  EXPECT_EQ(a.to_host_order(), 0xC0A80101u);
  EXPECT_EQ(str(ipv4_address_t::from_host_order(0x7F000001u).to_string()), "127.0.0.1");
  EXPECT_EQ(str(ipv4_address_t::prefix_mask(0).to_string()), "0.0.0.0");
  EXPECT_EQ(str(ipv4_address_t::prefix_mask(20).to_string()), "255.255.240.0");
  EXPECT_EQ(str(ipv4_address_t::prefix_mask(32).to_string()), "255.255.255.255");
  EXPECT_TRUE(ipv4_address_t().is_any());
  EXPECT_EQ(str(ipv4_address_t(nullptr).to_string()), "0.0.0.0");
  ipv4_address_t b = a;
  EXPECT_TRUE(b.is_set());
  b.clear();
  EXPECT_TRUE(b.is_any());
}

TEST(ip_address, ipv6_text) {
  struct case_t {
    const char* text;
    const char* printed;  // null: the parse fails
  };
  const case_t cases[] = {
      {"::", "0:0:0:0:0:0:0:0"},
      {"::1", "0:0:0:0:0:0:0:1"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"::ffff:1.2.3.4", "0:0:0:0:0:ffff:102:304"},
      {"fe80::1:2", "fe80:0:0:0:0:0:1:2"},
      {"2001:DB8:0:0:8:800:200C:417A", "2001:db8:0:0:8:800:200c:417a"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      // "::" standing for one group, at either end.
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"::2:3:4:5:6:1.2.3.4", "0:2:3:4:5:6:102:304"},
      {":::", nullptr},
      {"1::2::3", nullptr},
      {"12345::1", nullptr},
      {"fe80::1%en0", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4::5:6:7:8", nullptr},
      {"::1:2:3:4:5:6:7:8", nullptr},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {":1::", nullptr},
      {"1::2:", nullptr},
      {"1:", nullptr},
      {"1", nullptr},
      {"::1.2.3", nullptr},
      {"::g", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    ipv6_address_t a;
    a.bytes[0] = 0xaa;
    const bool ok = a.parse(c.text);
    EXPECT_EQ(ok, c.printed != nullptr) << c.text;
    if (c.printed)
      EXPECT_EQ(str(a.to_string()), c.printed) << c.text;
    else
      EXPECT_EQ(a.bytes[0], 0xaa) << "unchanged after " << c.text;
  }
  ipv6_address_t mapped;
  ASSERT_TRUE(mapped.parse("::ffff:1.2.3.4"));
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(mapped.bytes, expected, 16), 0);
}

TEST(ip_address, ipv6_prefix_mask_words) {
  struct case_t {
    uint32_t n;
    uint64_t high, low;
  };
  const case_t cases[] = {
      {0, 0, 0},           {1, 0x8000000000000000ull, 0},
      {64, ~0ull, 0},      {65, ~0ull, 0x8000000000000000ull},
      {128, ~0ull, ~0ull}, {200, ~0ull, ~0ull},
  };
  for (const auto& c : cases) {
    const auto mask = ipv6_address_t::prefix_mask(c.n);
    EXPECT_EQ(mask.high, c.high) << c.n;
    EXPECT_EQ(mask.low, c.low) << c.n;
  }
}

TEST(ip_address, parse_prefers_ipv4_and_keeps_value_on_failure) {
  ip_address_t a;
  ASSERT_TRUE(a.parse("10.0.0.1"));
  EXPECT_TRUE(a.is_v4());
  EXPECT_EQ(a.byte_length(), 4u);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(a.data()[i], 0);
  ASSERT_TRUE(a.parse("::1"));
  EXPECT_TRUE(a.is_v6());
  EXPECT_EQ(a.v4(), nullptr);
  ASSERT_NE(a.v6(), nullptr);
  EXPECT_FALSE(a.parse("nonsense"));
  EXPECT_EQ(str(a.to_string()), "0:0:0:0:0:0:0:1");
}

TEST(ip_address, text_with_port_and_other_family) {
  EXPECT_EQ(str(addr("1.2.3.4").to_string_with_port(443)), "1.2.3.4:443");
  EXPECT_EQ(str(addr("::1").to_string_with_port(80)), "[0:0:0:0:0:0:0:1]:80");
  const ip_address_t odd(7);
  EXPECT_EQ(str(odd.to_string()), "error");
  EXPECT_EQ(str(odd.to_string_with_port(1)), "error");
  EXPECT_EQ(odd.byte_length(), 0u);
  EXPECT_FALSE(odd.is_set());
  EXPECT_TRUE(odd.is_unspecified());
  EXPECT_EQ(str(odd.key_text()), "");
}

TEST(ip_address, across_families_only_unspecified_addresses_are_equal) {
  const ip_address_t any4(ip_address_t::family_v4);
  const ip_address_t any6(ip_address_t::family_v6);
  const ip_address_t odd(7);
  const struct {
    ip_address_t a;
    ip_address_t b;
    bool equal;
  } cases[] = {
      {any4, addr("0.0.0.0"), true},
      {any6, addr("::"), true},
      {any4, any6, true},
      {odd, any4, true},
      {odd, any6, true},
      {odd, ip_address_t(8), true},
      {odd, ip_address_t(7), false},
      {addr("1.2.3.4"), addr("::1.2.3.4"), false},
      {addr("0.0.0.1"), any6, false},
      {odd, addr("::1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(str(c.a.to_string()) + " / " + str(c.b.to_string()));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
  // Bytes beyond an IPv4 address are not compared.
  ip_address_t dirty = addr("1.2.3.4");
  dirty.data()[10] = 5;
  EXPECT_TRUE(dirty == addr("1.2.3.4"));
}

TEST(ip_address, ordering) {
  EXPECT_TRUE(addr("10.0.0.2") > addr("10.0.0.1"));
  EXPECT_TRUE(addr("9.255.255.255") < addr("10.0.0.0"));
  EXPECT_TRUE(addr("10.0.0.1") <= addr("10.0.0.1"));
  EXPECT_TRUE(addr("10.0.0.1") >= addr("10.0.0.1"));
  EXPECT_TRUE(addr("::1:0") > addr("::ffff"));
  EXPECT_FALSE(addr("::2") > addr("1.0.0.0"));
  EXPECT_FALSE(addr("::2") <= addr("1.0.0.0"));
  EXPECT_FALSE(ip_address_t(7) >= ip_address_t(7));
}

TEST(ip_address, private_ranges) {
  const char* yes[] = {"10.1.2.3",    "172.16.0.1", "172.31.255.255", "192.168.0.1",
                       "169.254.1.1", "fc00::1",    "fd12::1"};
  const char* no[] = {"11.0.0.1", "172.15.0.1", "172.32.0.1", "192.169.0.1",
                      "8.8.8.8",  "fe80::1",    "::1"};
  for (const char* t : yes) EXPECT_TRUE(addr(t).is_private()) << t;
  for (const char* t : no) EXPECT_FALSE(addr(t).is_private()) << t;
  EXPECT_FALSE(ip_address_t(7).is_private());
}

TEST(ip_address, equals_u32_and_clear) {
  uint32_t memory_order;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  std::memcpy(&memory_order, bytes, 4);
  EXPECT_TRUE(addr("1.2.3.4").equals_u32(memory_order));
  EXPECT_FALSE(addr("1.2.3.4").equals_u32(0x01020304u == memory_order ? 0 : 0x01020304u));
  EXPECT_TRUE(addr("::").equals_u32(0));
  EXPECT_FALSE(addr("::").equals_u32(1));
  EXPECT_FALSE(ip_address_t(7).equals_u32(0));
  ip_address_t a = addr("::5");
  EXPECT_EQ(a.clear(), ip_address_t::family_v6);
  EXPECT_TRUE(a.is_unspecified());
}

TEST(ip_address, subnet_arithmetic_ipv4) {
  const ip_address_t mask = addr("255.255.255.0");
  struct case_t {
    const char* address;
    bool host;
  };
  const case_t hosts[] = {{"192.168.1.0", false},
                          {"192.168.1.255", false},
                          {"192.168.1.1", true},
                          {"192.168.1.254", true}};
  for (const auto& c : hosts)
    EXPECT_EQ(addr(c.address).is_host_in_subnet(mask), c.host) << c.address;
  const ip_address_t a = addr("192.168.1.7");
  EXPECT_EQ(str(a.network_address(mask).to_string()), "192.168.1.0");
  EXPECT_EQ(str(a.broadcast_address(mask).to_string()), "192.168.1.255");
  EXPECT_EQ(str(a.next_network(mask).to_string()), "192.168.2.0");
  EXPECT_EQ(str(addr("10.255.7.1").next_network(addr("255.255.0.0")).to_string()), "11.0.0.0");
}

TEST(ip_address, subnet_arithmetic_ipv6_and_across_families) {
  const ip_address_t mask6 = addr("ffff:ffff:ffff:ffff::");
  const ip_address_t a6 = addr("2001:db8:1:2:3:4:5:6");
  EXPECT_EQ(str(a6.network_address(mask6).to_string()), "2001:db8:1:2:0:0:0:0");
  EXPECT_EQ(str(a6.next_network(mask6).to_string()), "2001:db8:1:3:0:0:0:0");
  EXPECT_EQ(str(a6.broadcast_address(mask6).to_string()), "ff02:0:0:0:0:0:0:1");
  EXPECT_TRUE(a6.is_host_in_subnet(mask6));

  const ip_address_t mask4 = addr("255.0.0.0");
  const ip_address_t zero4 = addr("0.0.0.0");
  EXPECT_TRUE(a6.network_address(mask4) == zero4);
  EXPECT_TRUE(a6.broadcast_address(mask4) == zero4);
  EXPECT_TRUE(a6.next_network(mask4) == zero4);
  EXPECT_FALSE(a6.is_host_in_subnet(mask4));
  EXPECT_FALSE(addr("10.0.0.1").is_host_in_subnet(mask6));
}

TEST(ip_address, increment_wraps_and_carries) {
  ip_address_t a = addr("255.255.255.255");
  a.increment();
  EXPECT_EQ(str(a.to_string()), "0.0.0.0");
  a = addr("1.2.3.255");
  a.increment();
  EXPECT_EQ(str(a.to_string()), "1.2.4.0");
  a = addr("1:2:3:4:ffff:ffff:ffff:ffff");
  a.increment();
  EXPECT_EQ(str(a.to_string()), "1:2:3:5:0:0:0:0");
  a = addr("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  a.increment();
  EXPECT_TRUE(a.is_unspecified());
  ip_address_t odd(7);
  odd.data()[15] = 9;
  odd.increment();
  EXPECT_EQ(odd.data()[15], 9);
}

TEST(ip_address, key_text_round_trip) {
  struct case_t {
    const char* address;
    const char* key;
  };
  const case_t cases[] = {
      {"192.168.1.1", "3232235777"},
      {"0.0.0.0", "0"},
      {"::1", "v6_0_72057594037927936"},
      {"::", "v6_0_0"},
      {"100::", "v6_1_0"},
      // Halves of all ones also come back.
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "v6_18446744073709551615_18446744073709551615"},
  };
  for (const auto& c : cases) {
    const ip_address_t a = addr(c.address);
    EXPECT_EQ(str(a.key_text()), c.key) << c.address;
    ip_address_t back(7);
    ASSERT_TRUE(back.parse_key_text(c.key)) << c.key;
    EXPECT_TRUE(back == a) << c.key;
    EXPECT_TRUE(ip_address_t::from_key_text(c.key) == a) << c.key;
  }
}

TEST(ip_address, key_text_parsing) {
  struct case_t {
    const char* key;
    const char* address;  // null: fails
  };
  const case_t cases[] = {
      {"#c0a80101", "192.168.1.1"},
      {"x_00_000", "0:0:0:0:0:0:0:0"},
      {"__v6__1__2__", "100:0:0:0:200:0:0:0"},
      {"v6_1", nullptr},
      {"v6_1_2_3", nullptr},
      {"v6_1_", nullptr},
      {"v6_-1_0", nullptr},
      {"v6_1x_0", nullptr},
      {"v6_18446744073709551616_0", nullptr},
      {"", nullptr},
      {"-1", nullptr},
  };
  for (const auto& c : cases) {
    ip_address_t a = addr("9.9.9.9");
    EXPECT_EQ(a.parse_key_text(c.key), c.address != nullptr) << c.key;
    if (c.address) {
      EXPECT_TRUE(a == addr(c.address)) << c.key << " gave " << a.to_string().c_str();
    } else {
      EXPECT_TRUE(a == addr("9.9.9.9")) << c.key;
      EXPECT_THROW(ip_address_t::from_key_text(c.key), base::strconv_exception_t) << c.key;
    }
  }
  try {
    ip_address_t::from_key_text("bad");
    FAIL();
  } catch (const base::strconv_exception_t& e) {
    EXPECT_STREQ(e.what(), "String conversion error: \"bad\" -> ip_address_t");
  }
}

TEST(ip_network, prefix_text_and_containment) {
  const ip_network_t eight(addr("10.1.2.3"), addr("255.0.0.0"));
  EXPECT_EQ(str(eight.to_string()), "10.0.0.0/8");
  EXPECT_TRUE(eight.contains(addr("10.200.0.1")));
  EXPECT_FALSE(eight.contains(addr("11.0.0.1")));

  const ip_network_t host(addr("10.1.2.3"), addr("255.255.255.255"));
  EXPECT_EQ(host.prefix_length(), 32);
  EXPECT_TRUE(host.contains(addr("10.1.2.3")));
  EXPECT_FALSE(host.contains(addr("10.1.2.2")));

  // Counting stops at the first zero bit.
  EXPECT_EQ(ip_network_t(addr("1.2.3.4"), addr("255.255.0.255")).prefix_length(), 16);
  EXPECT_EQ(ip_network_t(addr("1.2.3.4"), addr("255.255.224.0")).prefix_length(), 19);

  const ip_network_t all4(addr("1.2.3.4"), addr("0.0.0.0"));
  EXPECT_EQ(str(all4.to_string()), "0.0.0.0/0");
  EXPECT_TRUE(all4.contains(addr("200.1.1.1")));
  // The masked address of the other family is unspecified, as is the network.
  EXPECT_TRUE(all4.contains(addr("::1")));
  EXPECT_TRUE(all4.contains(addr("fd00::1")));
  EXPECT_TRUE(all4.contains(ip_address_t(7)));
  EXPECT_FALSE(eight.contains(addr("::1")));
  EXPECT_FALSE(eight.contains(ip_address_t(7)));

  const ip_network_t six(addr("fd00:1:2:3::9"), addr("ffff:ffff:ffff:ffff::"));
  EXPECT_EQ(str(six.to_string()), "fd00:1:2:3:0:0:0:0/64");
  EXPECT_TRUE(six.contains(addr("fd00:1:2:3:ffff::1")));
  EXPECT_FALSE(six.contains(addr("fd00:1:2:4::1")));
  EXPECT_FALSE(six.contains(addr("0.0.0.0")));
  const ip_network_t all6(addr("fd00::1"), addr("::"));
  EXPECT_TRUE(all6.contains(addr("10.1.2.3")));

  // A mask of the other family gives the IPv4 network 0.0.0.0.
  const ip_network_t mixed(addr("::1"), addr("255.0.0.0"));
  EXPECT_TRUE(mixed.address() == addr("0.0.0.0"));
}

}  // namespace
