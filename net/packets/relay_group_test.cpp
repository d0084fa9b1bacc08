#include "net/packets/relay_group.h"

#include <gtest/gtest.h>

#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::hex;

std::string ports_of(const net_address_t& address) {
  std::string text;
  for (uint32_t i = 0; i < address.port_count(); ++i)
    text += (i ? "," : "") + std::to_string(address.port(i));
  return text;
}

TEST(relay_group, parse_and_print) {
  const struct {
    const char* text;
    bool ok;
    const char* printed;
    size_t addresses;
  } cases[] = {
      {"main#relay.example.net:443", true, "main#relay.example.net:443", 1},
      {"relay.example.net", true, "relay.example.net:443:80:6568", 1},  // default ports
      {" eu # a.example:1 , ,10.0.0.1:2$n \r\n", true, "eu#a.example:1,10.0.0.1:2$n", 2},
      {"name#", false, "name#", 0},
      {"name#desk@team,123", false, "name#", 0},         // neither host name nor IP
      {"x#b.example:5$nx", true, "x#b.example:5$n", 1},  // the x is logged and ignored
  };
  for (const auto& c : cases) {
    relay_group_t group;
    EXPECT_EQ(group.parse(c.text), c.ok) << c.text;
    EXPECT_EQ(group.addresses.size(), c.addresses) << c.text;
    EXPECT_EQ(group.to_string(), c.printed) << c.text;
  }
  relay_group_t group;
  ASSERT_TRUE(group.parse("h.example"));
  EXPECT_EQ(ports_of(group.addresses[0].address), "443,80,6568");
  ASSERT_TRUE(group.parse("x#b.example:5$nx"));
  EXPECT_EQ(group.addresses[0].flags, relay_address_t::flag_n);
}

TEST(relay_group, list_parse_skips_empty_groups) {
  relay_group_list_t list;
  EXPECT_TRUE(parse_relay_group_list(";a#a.example:1;;b#;c.example:2\n", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].name, "");
  EXPECT_FALSE(parse_relay_group_list("b#;;", list));
  EXPECT_TRUE(list.empty());
}

TEST(relay_group, wire_form) {
  relay_group_t group;
  ASSERT_TRUE(group.parse("g#r.example:443:80$n,10.1.2.3:7"));
  const auto bytes =
      hex("01 67 02 "
          "00000001 09 722e6578616d706c65 02 01bb 0050 "
          "00000000 08 31302e312e322e33 01 0007");
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  group.write(writer);
  EXPECT_EQ(base::test::bytes_of(buffer), bytes);

  // Read from hand-made bytes: ports repeat (kept once), an IPv6 text.
  const auto in = hex("01 67 01 00000000 03 3a3a31 03 0001 0001 0002");
  base::prot::data_reader_be_t reader(in.data(), static_cast<uint32_t>(in.size()));
  relay_group_t read;
  read.read(reader);
  ASSERT_FALSE(reader.failed());
  ASSERT_EQ(read.addresses.size(), 1u);
  EXPECT_EQ(read.addresses[0].address.kind(), net_address_t::kind_host);
  EXPECT_EQ(ports_of(read.addresses[0].address), "1,2");
  relay_server_t server;
  EXPECT_TRUE(read.to_server(server));
  EXPECT_TRUE(server.host.empty());
  EXPECT_TRUE(server.ipv6.is_set());
  EXPECT_EQ(server.to_string(), "0:0:0:0:0:0:0:1");

  const auto list_bytes = hex("02 00 00 01 61 00");
  base::prot::data_reader_be_t list_reader(list_bytes.data(),
                                           static_cast<uint32_t>(list_bytes.size()));
  relay_group_list_t list;
  read_relay_group_list(list_reader, list);
  EXPECT_FALSE(list_reader.failed());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "a");
  const auto short_list = hex("03 00 00");
  base::prot::data_reader_be_t short_reader(short_list.data(), 3);
  read_relay_group_list(short_reader, list);
  EXPECT_TRUE(short_reader.failed());
}

TEST(relay_group, to_server_overwrite_rules) {
  const struct {
    const char* text;
    const char* host;
    const char* v4;
    const char* ports;
    bool usable;
  } cases[] = {
      {"a.example:1,b.example:2", "b.example", "0.0.0.0", "1,2", true},
      {"a.example:1,192.0.2.1:1", "a.example", "192.0.2.1", "1", true},
      {"x#a.example:3:1,b.example:1:2", "b.example", "0.0.0.0", "3,1,2", true},
  };
  for (const auto& c : cases) {
    relay_group_t group;
    ASSERT_TRUE(group.parse(c.text));
    relay_server_t server;
    EXPECT_EQ(group.to_server(server), c.usable) << c.text;
    EXPECT_EQ(server.host, c.host) << c.text;
    EXPECT_EQ(server.ipv4.to_string(), c.v4) << c.text;
    std::string ports;
    for (size_t i = 0; i < server.ports.size(); ++i)
      ports += (i ? "," : "") + std::to_string(server.ports[i]);
    EXPECT_EQ(ports, c.ports) << c.text;
  }
  relay_group_t empty;
  relay_server_t server;
  EXPECT_FALSE(empty.to_server(server));
}

TEST(server_addr, text_and_difference) {
  server_addr_t unset;
  server_addr_t proxy{"https", "proxy.example", 8080, "config"};
  EXPECT_EQ(unset.to_string(), "[none]");
  EXPECT_EQ(proxy.to_string(), "proxy.example:8080 (https) [config]");
  server_addr_t plain = proxy;
  plain.note = "";
  EXPECT_EQ(plain.to_string(), "proxy.example:8080 (https)");
  EXPECT_FALSE(server_addr_t::differs(unset, unset));
  EXPECT_TRUE(server_addr_t::differs(unset, proxy));
  EXPECT_TRUE(server_addr_t::differs(proxy, plain));
  EXPECT_FALSE(server_addr_t::differs(proxy, proxy));
}

}  // namespace
}  // namespace tqnet
