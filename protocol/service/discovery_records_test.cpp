#include "protocol/service/discovery_records.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/wire_test_util.h"

namespace app {
namespace {

using base::test::bytes_t;
using base::test::hex;

discovery_host_t host(std::uint32_t client_id, const char* name = "user") {
  discovery_host_t h;
  h.roster_item.client_id = client_id;
  h.roster_item.name = name;
  h.roster_item.alias = "alias";
  h.picture = base::auto_blob_t("\x89PNG", 4);
  h.os_type = 4;
  h.comp_name = "mac";
  h.prefix = "tq";
  return h;
}

bytes_t written(const discovery_announce_t& announce) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  announce.write(writer);
  return base::test::bytes_of(buffer);
}

base::auto_blob_t blob(const bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(discovery_records, flag_text_and_text_forms) {
  struct case_t {
    bool hidden;
    bool response;
    const char* text;
  };
  const case_t cases[] = {{false, false, ""},
                          {true, false, "hidden"},
                          {false, true, "response_needed"},
                          {true, true, "hidden, response_needed"}};
  for (const case_t& c : cases) {
    discovery_announce_t a;
    a.set_hidden(c.hidden);
    a.set_response_needed(c.response);
    EXPECT_EQ(a.is_hidden(), c.hidden);
    EXPECT_EQ(a.is_response_needed(), c.response);
    EXPECT_STREQ(a.flag_text().c_str(), c.text);
  }
  // A setter changes only its own bit.
  discovery_announce_t a;
  a.flags = 0x80000003u;
  a.set_hidden(false);
  EXPECT_EQ(a.flags, 0x80000002u);

  a.revision = 1;
  a.major = 9;
  a.minor = 0;
  a.patch = 2;
  a.port = 5353;
  a.network_id = "net";
  EXPECT_STREQ(a.to_string().c_str(),
               "Revision 1, flags [response_needed], Korvane v9.0.2, port: 5353, network ID: net");
  EXPECT_STREQ(host(7).to_string().c_str(),
               "cid: 7, alias: alias, os: macOS, comp_name: mac, user_name: user, prefix: tq, "
               "picture size: 4");
  discovery_host_t odd = host(8);
  odd.os_type = 99;
  EXPECT_NE(std::string(odd.to_string().c_str()).find("os: Unknown,"), std::string::npos);
}

TEST(discovery_records, announce_wire_form_and_round_trip) {
  discovery_announce_t a;
  a.flags = 2;
  a.major = 1;
  a.minor = 2;
  a.patch = 3;
  a.port = 0x1234;
  a.network_id = "n";
  a.host = host(5, "u");
  a.host.reserved = 7;
  a.host.roster_item.id = 1;
  a.host.picture = base::auto_blob_t("p", 1);
  a.host.os_type = 2;
  a.host.comp_name = "c";
  const bytes_t expected =
      hex("0000 00000002 00000001 00000002 00000003 1234 00000001 6e"
          "00000007 0000000000000001 00000001 75 00000005 00000005 616c696173 00000000"
          "00000001 70 02 00000001 63 00000002 7471");
  EXPECT_EQ(written(a), expected);
  const discovery_announce_t back = discovery_announce_t::read(blob(expected));
  EXPECT_EQ(written(back), expected);
  EXPECT_TRUE(back.host == a.host);

  // An empty picture goes out as a zero length and reads back equal.
  a.host.picture = base::auto_blob_t();
  const bytes_t no_picture = written(a);
  const discovery_announce_t back2 = discovery_announce_t::read(blob(no_picture));
  EXPECT_EQ(back2.host.picture.size(), 0u);
  EXPECT_TRUE(back2.host == a.host);
}

TEST(discovery_records, a_short_buffer_leaves_the_rest_empty) {
  discovery_announce_t a;
  a.flags = 1;
  a.major = 4;
  a.port = 9;
  a.network_id = "net";
  a.host = host(5);
  const bytes_t whole = written(a);
  // Ends right after the network id: the host part is a new record.
  const std::size_t head = 2 + 4 + 12 + 2 + 4 + 3;
  const discovery_announce_t cut =
      discovery_announce_t::read(blob(bytes_t(whole.begin(), whole.begin() + head)));
  EXPECT_EQ(cut.flags, 1u);
  EXPECT_EQ(cut.port, 9u);
  EXPECT_STREQ(cut.network_id.c_str(), "net");
  EXPECT_TRUE(cut.host == discovery_host_t());
  // Ends inside the version: the version reads 0.0.0, not the program's.
  const discovery_announce_t early =
      discovery_announce_t::read(blob(bytes_t(whole.begin(), whole.begin() + 8)));
  EXPECT_EQ(early.major, 0u);
  EXPECT_EQ(early.port, 0u);
  EXPECT_TRUE(early.network_id.empty());
  // Nothing at all, and a length far past the end, are not failures either.
  EXPECT_EQ(discovery_announce_t::read(base::auto_blob_t()).flags, 0u);
  const discovery_announce_t huge = discovery_announce_t::read(
      blob(hex("0000 00000000 00000000 00000000 00000000 0000 ffffffff")));
  EXPECT_TRUE(huge.network_id.empty());
}

TEST(discovery_records, equality_looks_at_the_announced_fields_only) {
  const discovery_host_t base_host = host(5);
  discovery_host_t other = base_host;
  other.roster_item.id = 99;
  other.roster_item.host_name = "elsewhere";
  other.roster_item.comment = "note";
  other.roster_item.tags.push_back("t");
  other.picture = base::auto_blob_t("\x89PNG", 4);  // same bytes, other storage
  EXPECT_TRUE(other == base_host);

  discovery_host_t empty_a;
  discovery_host_t empty_b;
  empty_b.picture = base::auto_blob_t(0u);
  EXPECT_TRUE(empty_a == empty_b);

  using change_t = void (*)(discovery_host_t&);
  const change_t changes[] = {
      [](discovery_host_t& h) { h.roster_item.client_id = 6; },
      [](discovery_host_t& h) { h.roster_item.name = "other"; },
      [](discovery_host_t& h) { h.roster_item.alias = "other"; },
      [](discovery_host_t& h) { h.comp_name = "other"; },
      [](discovery_host_t& h) { h.picture = base::auto_blob_t("\x89PNH", 4); },
      [](discovery_host_t& h) { h.picture = base::auto_blob_t(); },
      [](discovery_host_t& h) { h.prefix = "xx"; },
      [](discovery_host_t& h) { h.os_type = 2; },
      [](discovery_host_t& h) { h.reserved = 1; },
  };
  for (change_t change : changes) {
    discovery_host_t changed = base_host;
    change(changed);
    EXPECT_TRUE(changed != base_host) << changed.to_string().c_str();
  }
}

TEST(discovery_records, host_list_update_or_append_and_bounds) {
  discovery_host_list_t list;
  EXPECT_TRUE(list.update_or_append(host(5)));
  EXPECT_TRUE(list.update_or_append(host(3)));
  EXPECT_FALSE(list.update_or_append(host(5)));  // equal: nothing changes
  discovery_host_t repainted = host(5);
  repainted.picture = base::auto_blob_t("new", 3);
  EXPECT_TRUE(list.update_or_append(repainted));
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.get(0).client_id(), 5u);  // replaced in place
  EXPECT_EQ(list.get(0).picture.size(), 3u);
  EXPECT_EQ(list.get(1).client_id(), 3u);

  list.insert(0, host(1));
  list.insert(3, host(9));
  EXPECT_EQ(list.get(0).client_id(), 1u);
  EXPECT_EQ(list.get(3).client_id(), 9u);
  list.erase(1);
  EXPECT_EQ(list.get(1).client_id(), 3u);
  EXPECT_THROW(list.get(3), base::invalid_argument_exception_t);
  EXPECT_THROW(list.erase(3), base::invalid_argument_exception_t);
  EXPECT_THROW(list.insert(4, host(2)), base::invalid_argument_exception_t);
  EXPECT_EQ(list.count(), 3u);

  discovery_host_list_t more;
  more.append_all(list);
  more.append_all(list);
  EXPECT_EQ(more.count(), 6u);
  EXPECT_EQ(more.get(4).client_id(), 3u);
  EXPECT_THROW(more.append_all(more), base::invalid_argument_exception_t);

  const std::uint32_t capacity = more.capacity();
  more.clear();
  EXPECT_EQ(more.count(), 0u);
  EXPECT_EQ(more.capacity(), capacity);

  discovery_host_list_t one;
  one.append(host(2, "u"));
  EXPECT_STREQ(one.to_string().c_str(),
               "Count: 1; (cid: 2, alias: alias, os: macOS, comp_name: mac, user_name: u, "
               "prefix: tq, picture size: 4); ");
  EXPECT_STREQ(discovery_host_list_t().to_string().c_str(), "Count: 0; ");
}

}  // namespace
}  // namespace app
