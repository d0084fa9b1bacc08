#include "platform/interface_addresses.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>

namespace {

// Every machine, containers included, has a loopback interface.
TEST(net_interfaces, system_list_has_loopback) {
  std::vector<platform::if_entry_t> entries;
  ASSERT_EQ(platform::list_interface_entries(entries), 0);
  const auto link = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.family == platform::if_family_t::link && e.loopback;
  });
  ASSERT_NE(link, entries.end());
  const auto v4 = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    return e.family == platform::if_family_t::ipv4 && e.name == link->name;
  });
  ASSERT_NE(v4, entries.end());
  EXPECT_EQ(v4->address[0], 127);
  EXPECT_TRUE(v4->has_netmask);
  EXPECT_EQ(v4->netmask[0], 255);
  EXPECT_EQ(platform::interface_index(link->name), ::if_nametoindex(link->name.c_str()));
  EXPECT_NE(platform::interface_index(link->name), 0u);
  EXPECT_EQ(platform::interface_index("no_such_if0"), 0u);
}

// An IPv4 address with a label is listed under the label; its link entry and
// index are the device's, so the label must not make the whole list fail.
TEST(net_interfaces, address_labels_name_their_device) {
  const struct {
    const char* name;
    const char* device;
  } cases[] = {{"eth0:1", "eth0"},     {"eth0:backup", "eth0"}, {"eth0", "eth0"},
               {"br-1a2b", "br-1a2b"}, {":odd", ":odd"},        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(platform::device_of_address_name(c.name), c.device);
}

struct scripted_t : platform::i_interface_source_t {
  int list(std::vector<platform::if_entry_t>& entries) override {
    entries = {platform::if_entry_t{.name = "x0"}};
    return 0;
  }
  unsigned index(const std::string& name) override { return name == "x0" ? 9 : 0; }
};

TEST(net_interfaces, source_seam) {
  scripted_t scripted;
  platform::set_interface_source(&scripted);
  std::vector<platform::if_entry_t> entries;
  EXPECT_EQ(platform::list_interface_entries(entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x0");
  EXPECT_EQ(platform::interface_index("x0"), 9u);
  platform::set_interface_source(nullptr);
  EXPECT_EQ(platform::interface_index("x0"), 0u);
}

}  // namespace
