#include "base/net/net_interfaces.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cerrno>
#include <map>

#include "platform/interface_addresses.h"

namespace {

using platform::if_entry_t;
using platform::if_family_t;

if_entry_t v4(const char* name, std::array<uint8_t, 4> a, bool with_mask = true) {
  if_entry_t e;
  e.name = name;
  e.family = if_family_t::ipv4;
  std::copy(a.begin(), a.end(), e.address.begin());
  e.has_netmask = with_mask;
  e.netmask = {255, 255, 255, 0};
  return e;
}

if_entry_t v6(const char* name, uint8_t last) {
  if_entry_t e;
  e.name = name;
  e.family = if_family_t::ipv6;
  e.address[0] = 0xfe;
  e.address[1] = 0x80;
  e.address[15] = last;
  e.has_netmask = true;
  for (int i = 0; i < 8; ++i) e.netmask[i] = 0xff;
  return e;
}

if_entry_t link(const char* name, uint8_t last, bool loopback = false) {
  if_entry_t e;
  e.name = name;
  e.family = if_family_t::link;
  e.mac = {0x02, 0, 0, 0, 0, last};
  e.loopback = loopback;
  return e;
}

// A scripted system: its list and its interface indexes.
struct scripted_t : platform::i_interface_source_t {
  int list(std::vector<if_entry_t>& out) override {
    if (list_error) return list_error;
    out = entries;
    return 0;
  }
  unsigned index(const std::string& name) override {
    const auto it = indexes.find(name);
    if (it == indexes.end()) {
      errno = ENXIO;
      return 0;
    }
    return it->second;
  }

  std::vector<if_entry_t> entries;
  std::map<std::string, unsigned> indexes{{"lo", 1}, {"eth0", 2}, {"tun0", 3}, {"wlan0", 4}};
  int list_error = 0;
};

class net_interfaces_t : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_interface_source(&system_); }
  void TearDown() override { platform::set_interface_source(nullptr); }

  // The caller's list before a call, to see whether a failure leaves it alone.
  base::network_interface_list_t sentinel() {
    base::network_interface_list_t list;
    base::network_interface_t item;
    item.name = "old";
    list.append(item);
    return list;
  }

  scripted_t system_;
};

TEST_F(net_interfaces_t, one_entry_per_address_without_loopback) {
  system_.entries = {link("lo", 0, true),
                     v4("lo", {127, 0, 0, 1}),
                     link("eth0", 0x11),
                     v4("eth0", {192, 168, 1, 5}),
                     v6("eth0", 1),
                     v6("eth0", 2),
                     link("tun0", 0),
                     link("wlan0", 0x22),
                     v4("wlan0", {10, 0, 0, 7}, false)};
  auto list = sentinel();
  ASSERT_TRUE(base::enum_network_interfaces(list));
  ASSERT_EQ(list.count(), 4u);

  EXPECT_STREQ(list[0].name.c_str(), "eth0");
  EXPECT_STREQ(list[0].second_name.c_str(), "eth0");
  EXPECT_EQ(list[0].index, 2u);
  EXPECT_STREQ(list[0].address.to_string().c_str(), "192.168.1.5");
  EXPECT_STREQ(list[0].netmask.to_string().c_str(), "255.255.255.0");
  EXPECT_STREQ(list[0].mac.to_string().c_str(), "02:00:00:00:00:11");

  EXPECT_STREQ(list[1].address.to_string().c_str(), "fe80:0:0:0:0:0:0:1");
  EXPECT_STREQ(list[1].netmask.to_string().c_str(), "ffff:ffff:ffff:ffff:0:0:0:0");
  EXPECT_STREQ(list[2].address.to_string().c_str(), "fe80:0:0:0:0:0:0:2");
  EXPECT_STREQ(list[2].mac.to_string().c_str(), "02:00:00:00:00:11");

  // No netmask reported: the default stays.
  EXPECT_STREQ(list[3].name.c_str(), "wlan0");
  EXPECT_EQ(list[3].index, 4u);
  EXPECT_STREQ(list[3].netmask.to_string().c_str(), "255.255.255.255");
}

TEST_F(net_interfaces_t, failures_leave_the_list_alone) {
  struct case_t {
    const char* what;
    std::vector<if_entry_t> entries;
    int list_error;
  };
  const case_t cases[] = {
      {"address without link entry",
       {link("eth0", 1), v4("eth0", {1, 2, 3, 4}), v6("ghost", 1)},
       0},
      {"unknown index", {link("eth9", 1), v4("eth9", {1, 2, 3, 4})}, 0},
      {"list fails", {}, EMFILE},
  };
  for (const auto& c : cases) {
    system_.entries = c.entries;
    system_.list_error = c.list_error;
    auto list = sentinel();
    EXPECT_FALSE(base::enum_network_interfaces(list)) << c.what;
    ASSERT_EQ(list.count(), 1u) << c.what;
    EXPECT_STREQ(list[0].name.c_str(), "old") << c.what;
  }
}

TEST_F(net_interfaces_t, empty_system_gives_empty_list) {
  auto list = sentinel();
  ASSERT_TRUE(base::enum_network_interfaces(list));
  EXPECT_EQ(list.count(), 0u);
}

TEST(net_interfaces, real_system) {
  base::network_interface_list_t list;
  ASSERT_TRUE(base::enum_network_interfaces(list));
  for (const auto& item : list) {
    EXPECT_NE(item.index, 0u);
    EXPECT_EQ(item.index, ::if_nametoindex(item.name.c_str()));
    EXPECT_FALSE(item.address.is_v4() && item.address.data()[0] == 127) << item.name.c_str();
    EXPECT_STRNE(item.address.to_string().c_str(), "0:0:0:0:0:0:0:1");
  }
}

}  // namespace
