#include "net/address/net_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {
namespace {

struct parse_case_t {
  const char* input;
  std::uint32_t kind;
  const char* value;  // alias, host name or IP text; id in decimal
  std::vector<std::uint16_t> ports;
  const char* path;
};

constexpr auto invalid = net_address_t::kind_invalid;
constexpr auto alias = net_address_t::kind_alias;
constexpr auto id = net_address_t::kind_client_id;
constexpr auto ip = net_address_t::kind_ip;
constexpr auto host = net_address_t::kind_host;

TEST(net_address, parse_table) {
  const parse_case_t cases[] = {
      {"123456789", id, "123456789", {}, ""},
      {"  123 456\t789 ", id, "123456789", {}, ""},
      {"123456789/np", id, "123456789", {}, ""},
      {"123456789/a", id, "123456789", {}, "/a"},
      {"123456789/a/b", id, "123456789", {}, "/a/b"},
      {"123456789/a/b/c", id, "123456789", {}, ""},
      {"123456789//b", id, "123456789", {}, ""},
      {"\\123456789", id, "123456789", {}, ""},
      {"99999999999", invalid, "", {}, ""},
      {"Desk@Team", alias, "desk@team", {}, ""},
      {"12@34", alias, "12@34", {}, ""},
      {"desk@team@x", invalid, "", {}, ""},
      {"desk@", invalid, "", {}, ""},
      {"@team", invalid, "", {}, ""},
      {"desk:1@team", invalid, "", {}, ""},
      {"de`sk@team", invalid, "", {}, ""},
      {"de\x01sk@team", invalid, "", {}, ""},
      {"\xef\xbb\xbf"
       "9",
       invalid,
       "",
       {},
       ""},
      {"10.0.0.1", ip, "10.0.0.1", {}, ""},
      {"10.0.0.1:7070", ip, "10.0.0.1", {7070}, ""},
      {"10.0.0.1:80:443:80", ip, "10.0.0.1", {80, 443}, ""},
      {"10.0.0.1:1:2:3:4:5:6:7:8:9", invalid, "", {}, ""},
      {"10.0.0.1:1:2:3:4:5:6:7:8", ip, "10.0.0.1", {1, 2, 3, 4, 5, 6, 7, 8}, ""},
      {"10.0.0.1:1:1:1:1:1:1:1:1:1", ip, "10.0.0.1", {1}, ""},
      {"10.0.0.1:", invalid, "", {}, ""},
      {"10.0.0.1::80", invalid, "", {}, ""},
      {"10.0.0.1:65536", invalid, "", {}, ""},
      {"10.0.0.1:0", ip, "10.0.0.1", {0}, ""},
      {"300.0.0.1:80", host, "300.0.0.1", {80}, ""},
      {"[fe80::1]:443:444", ip, "fe80:0:0:0:0:0:0:1", {443, 444}, ""},
      {"[fe80::1]", invalid, "", {}, ""},
      {"[::ffff:1.2.3.4]:80", invalid, "", {}, ""},
      {"fe80::1", ip, "fe80:0:0:0:0:0:0:1", {}, ""},
      {"gateway", host, "gateway", {}, ""},
      {"gate way", host, "gateway", {}, ""},
      {"Gateway:8080:8081", host, "Gateway", {8080, 8081}, ""},
      {"gateway:80/x", host, "gateway", {80}, "/x"},
      {"-gateway", invalid, "", {}, ""},
      {"x..y", invalid, "", {}, ""},
      {"x.y.", invalid, "", {}, ""},
      {"", invalid, "", {}, ""},
      {"gateway/np", host, "gateway", {}, ""},
  };
  // A NUL anywhere makes no address.
  EXPECT_FALSE(
      net_address_t::from_text(base::string_t(base::string_t::utf8, "12345\0/a", 8)).is_valid());
  for (const parse_case_t& c : cases) {
    SCOPED_TRACE(std::string("input: '") + c.input + "'");
    const net_address_t a = net_address_t::from_text(c.input);
    ASSERT_EQ(a.kind(), c.kind);
    switch (c.kind) {
      case alias:
        EXPECT_STREQ(a.alias().c_str(), c.value);
        break;
      case id:
        EXPECT_EQ(std::to_string(a.client_id()), c.value);
        break;
      case ip:
      case host:
        EXPECT_STREQ(a.host_text().c_str(), c.value);
        break;
      default:
        // A failed parse leaves nothing behind.
        EXPECT_FALSE(a.has_ports());
        EXPECT_TRUE(a.path().empty());
        EXPECT_STREQ(a.to_string().c_str(), "invalid");
        break;
    }
    std::vector<std::uint16_t> ports;
    for (std::uint32_t i = 0; i < a.port_count(); ++i) ports.push_back(a.port(i));
    EXPECT_EQ(ports, c.ports);
    EXPECT_STREQ(a.path().c_str(), c.path);
  }
}

TEST(net_address, host_name_rule) {
  const std::string label63(63, 'a');
  const std::string long_name =
      label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(long_name.size(), 253u);
  EXPECT_TRUE(is_valid_host_name(long_name.c_str()));
  EXPECT_FALSE(is_valid_host_name((long_name + "b").c_str()));
  EXPECT_TRUE(is_valid_host_name((label63 + ".x").c_str()));
  EXPECT_FALSE(is_valid_host_name((label63 + "a.x").c_str()));
  for (const char* good : {"a", "a-b.c", "1.2.3.400", "A9"}) EXPECT_TRUE(is_valid_host_name(good));
  for (const char* bad : {"", "a-", "-a", "a_b", ".a", "a..b", "a.", "\xc3\xa9"})
    EXPECT_FALSE(is_valid_host_name(bad)) << bad;
}

TEST(net_address, text_forms) {
  net_address_t with_path = net_address_t::from_text("5/a");
  EXPECT_STREQ(with_path.to_string().c_str(), "5/a");
  EXPECT_STREQ(net_address_t::from_text("[fe80::1]:443").to_string().c_str(),
               "[fe80:0:0:0:0:0:0:1]:443");
  EXPECT_STREQ(net_address_t::from_text("fe80::1").to_string().c_str(), "fe80:0:0:0:0:0:0:1");
  EXPECT_STREQ(net_address_t::from_text("gateway:1:2").to_string().c_str(), "gateway:1:2");
  EXPECT_STREQ(net_address_t::from_text("10.1.2.3:9").to_string().c_str(), "10.1.2.3:9");
  EXPECT_STREQ(net_address_t::from_text("Desk@Team/x").to_string().c_str(), "desk@team/x");
  EXPECT_STREQ(net_address_t().to_string().c_str(), "invalid");
  EXPECT_STREQ(net_address_t::alias_of("Keep@Case").to_string().c_str(), "Keep@Case");
  EXPECT_STREQ(net_address_t(7u).to_string().c_str(), "7");
}

TEST(net_address, equality) {
  auto parsed = [](const char* text) { return net_address_t::from_text(text); };
  EXPECT_EQ(parsed("10.0.0.1:80"), parsed("10.0.0.1:81"));
  EXPECT_NE(parsed("gateway:80"), parsed("Gateway:80"));
  EXPECT_EQ(parsed("gateway:80/a"), parsed("gateway:80/b"));
  EXPECT_NE(parsed("gateway:80:81"), parsed("gateway:81:80"));
  EXPECT_NE(parsed("gateway:80"), parsed("gateway"));
  EXPECT_EQ(parsed("desk@team"), parsed("DESK@team"));
  EXPECT_EQ(parsed("42"), net_address_t(42u));
  EXPECT_NE(parsed("42"), parsed("43"));
  EXPECT_NE(net_address_t(), net_address_t());
  EXPECT_NE(parsed("10.0.0.1"), parsed("10.0.0.2"));
  EXPECT_NE(parsed("1"), parsed("1.0.0.0"));
}

TEST(net_address, ports_and_conversions) {
  net_address_t a = net_address_t::host("h");
  for (std::uint16_t p = 1; p <= 8; ++p) EXPECT_TRUE(a.add_port(p));
  EXPECT_TRUE(a.add_port(3));  // present
  EXPECT_FALSE(a.add_port(9));
  EXPECT_EQ(a.port_count(), 8);
  // Single mode drops a ninth port and still succeeds.
  EXPECT_TRUE(net_address_t::parse_ports("h:99", a, false));
  EXPECT_EQ(a.port_count(), 8);
  net_address_t single;
  EXPECT_TRUE(net_address_t::parse_host("tun-host:8080", single, false));
  EXPECT_EQ(single.first_port(), 8080);
  EXPECT_FALSE(net_address_t::parse_host("tun-host:80:81", single, false));
  EXPECT_TRUE(net_address_t::parse_ports("no-colon", single, false));

  EXPECT_STREQ(net_address_t::host("10.2.3.4").to_ip_address().to_string().c_str(), "10.2.3.4");
  EXPECT_STREQ(net_address_t::host("name").to_ip_address().to_string().c_str(), "0.0.0.0");
  EXPECT_STREQ(net_address_t(3u).to_ip_address().to_string().c_str(), "0.0.0.0");
  EXPECT_TRUE(net_address_t(3u).host_text().empty());

  net_address_t p;
  p.set_path("/a/b");
  EXPECT_STREQ(p.path().c_str(), "/a/b");
  p.set_path("/a/");
  EXPECT_TRUE(p.path().empty());
  p.set_path("x");
  EXPECT_TRUE(p.path().empty());
}

TEST(net_address, wire_form) {
  base::ip_address_t v6;
  ASSERT_TRUE(v6.parse("fe80::1"));
  net_address_t a(v6, 443);
  a.add_port(444);
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  a.write(writer);
  const std::vector<std::uint8_t> expected = {3, 0,    0,    0,    0,     // kind, empty text
                                              0, 0,    0,    0,           // id
                                              2, 0x01, 0xbb, 0x01, 0xbc,  // two ports
                                              1, 0xfe, 0x80, 0,    0,    0, 0, 0, 0,
                                              0, 0,    0,    0,    0,    0, 0, 1};
  ASSERT_EQ(buffer.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.peek(buffer.size()),
                                      buffer.peek(buffer.size()) + buffer.size()),
            expected);

  base::prot::data_reader_be_t reader(buffer);
  net_address_t back;
  back.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(back, a);
  EXPECT_EQ(back.port_count(), 2);
  EXPECT_EQ(back.port(1), 444);

  // Host form round trip, little-endian too.
  net_address_t h = net_address_t::from_text("relay.example:1:2");
  base::byte_buffer_t le_buffer;
  base::prot::data_writer_le_t le_writer(le_buffer);
  h.write(le_writer);
  base::prot::data_reader_le_t le_reader(le_buffer);
  net_address_t h_back;
  h_back.read(le_reader);
  EXPECT_FALSE(le_reader.failed());
  EXPECT_EQ(h_back, h);
}

TEST(net_address, malformed_records_fail_the_reader) {
  // Nine ports.
  std::vector<std::uint8_t> nine = {4, 0, 0, 0, 1, 'h', 0, 0, 0, 0, 9};
  for (int i = 0; i < 9; ++i) nine.insert(nine.end(), {0, static_cast<std::uint8_t>(i + 1)});
  nine.insert(nine.end(), {0, 0, 0, 0, 0});
  base::prot::data_reader_be_t reader(nine.data(), static_cast<std::uint32_t>(nine.size()));
  net_address_t a;
  a.read(reader);
  EXPECT_TRUE(reader.failed());

  // Truncated after the port count.
  const std::uint8_t short_record[] = {4, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
  base::prot::data_reader_be_t short_reader(short_record, sizeof short_record);
  net_address_t b;
  b.read(short_reader);
  EXPECT_TRUE(short_reader.failed());

  // An unknown kind reads but behaves as invalid.
  const std::uint8_t odd_kind[] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  base::prot::data_reader_be_t odd_reader(odd_kind, sizeof odd_kind);
  net_address_t c;
  c.read(odd_reader);
  EXPECT_FALSE(odd_reader.failed());
  EXPECT_STREQ(c.to_string().c_str(), "invalid");
  EXPECT_NE(c, c);
}

}  // namespace
}  // namespace tqnet
