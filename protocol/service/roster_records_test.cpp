#include "protocol/service/roster_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/error/exception.h"
#include "base/wire/wire_test_util.h"

namespace app {
namespace {

using base::test::bytes_t;
using base::test::hex;

roster_item_t item_of(std::uint32_t client_id, const char* alias, const char* host,
                      const char* suffix = "", const char* name = "") {
  roster_item_t item;
  item.client_id = client_id;
  item.alias = alias;
  item.host_name = host;
  item.path_suffix = suffix;
  item.name = name;
  return item;
}

bytes_t written(const roster_item_t& item, std::uint32_t flags) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  item.write(writer, flags);
  return base::test::bytes_of(buffer);
}

roster_item_t read_back(const bytes_t& bytes, std::uint32_t flags) {
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  roster_item_t item;
  item.read(reader, flags);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.remaining(), 0u);
  return item;
}

TEST(roster_records, address_texts) {
  struct row_t {
    roster_item_t item;
    const char* address;
    const char* display;
    const char* display_name;
  };
  const row_t rows[] = {
      {item_of(123456789, "", ""), "123456789", "123 456 789", "123 456 789"},
      {item_of(999999, "", ""), "999999", "999999", "999999"},
      {item_of(5, "office", "10.0.0.9"), "office", "office", "office"},
      {item_of(0, "", "10.0.0.5", "/a"), "10.0.0.5/a", "10.0.0.5/a", "10.0.0.5/a"},
      {item_of(1234567, "", "", "/b", "Desk"), "1234567/b", "1 234 567/b", "Desk"},
      {item_of(0, "", "", "", "only a name"), "", "", "only a name"},
  };
  for (const row_t& row : rows) {
    EXPECT_STREQ(row.item.address_text().c_str(), row.address) << row.address;
    EXPECT_STREQ(row.item.display_address().c_str(), row.display) << row.address;
    EXPECT_STREQ(row.item.display_name().c_str(), row.display_name) << row.address;
    EXPECT_EQ(row.item.has_address(), *row.address != '\0') << row.address;
  }
}

TEST(roster_records, assigning_an_address_keeps_the_rest) {
  roster_item_t item = item_of(7, "old", "old-host", "/old", "Name");
  item.id = 4;
  item.comment = "c";
  item.tags = {"t"};
  item.assign_address(tqnet::net_address_t::from_text("server.example:5500/x"));
  EXPECT_EQ(item.client_id, 0u);
  EXPECT_STREQ(item.alias.c_str(), "");
  EXPECT_STREQ(item.host_name.c_str(), "server.example");
  EXPECT_STREQ(item.path_suffix.c_str(), "/x");
  EXPECT_EQ(item.id, 4u);
  EXPECT_STREQ(item.name.c_str(), "Name");
  EXPECT_STREQ(item.comment.c_str(), "c");
  EXPECT_EQ(item.tags.size(), 1u);
  item.assign_address(tqnet::net_address_t(42u));
  EXPECT_EQ(item.client_id, 42u);
  EXPECT_STREQ(item.host_name.c_str(), "");
}

TEST(roster_records, same_entry_pairs) {
  struct row_t {
    roster_item_t a, b;
    bool same;
  };
  const row_t rows[] = {
      // Equal client ids decide, whatever the names and aliases.
      {item_of(5, "a", "", "", "x"), item_of(5, "b", "", "", "y"), true},
      {item_of(5, "", ""), item_of(6, "", ""), false},
      // A path suffix always separates.
      {item_of(5, "", "", "/a"), item_of(5, "", "", "/b"), false},
      {item_of(5, "", "", "/a"), item_of(5, "", "", ""), false},
      // Without client ids on both sides: alias, then host, then name.
      {item_of(5, "al", ""), item_of(0, "al", ""), true},
      {item_of(5, "al", ""), item_of(0, "Al", ""), false},
      {item_of(5, "", "h"), item_of(0, "", "h"), true},
      {item_of(5, "", "h", "", "n"), item_of(0, "", "", "", "n"), false},
      {item_of(0, "", "", "", "n"), item_of(0, "", "", "", "n"), true},
      {item_of(0, "", "", "", "n"), item_of(0, "", "", "", "m"), false},
      {item_of(0, "", "h1"), item_of(0, "", "h2"), false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].a.same_entry(rows[i].b), rows[i].same) << "row " << i;
    EXPECT_EQ(rows[i].b.same_entry(rows[i].a), rows[i].same) << "row " << i << " swapped";
  }
}

TEST(roster_records, book_order) {
  std::vector<roster_t> books = {{1, "beta", 0}, {9, "Alpha", 0}, {4, "alpha", 0}, {2, "b", 0}};
  std::sort(books.begin(), books.end());
  ASSERT_EQ(books.size(), 4u);
  EXPECT_EQ(books[0].id, 4u);  // "alpha" and "Alpha" by id
  EXPECT_EQ(books[1].id, 9u);
  EXPECT_EQ(books[2].id, 2u);
  EXPECT_EQ(books[3].id, 1u);
  EXPECT_TRUE((roster_t{1, "x", 3}) == (roster_t{1, "x", 0}));
  EXPECT_FALSE((roster_t{1, "x", 0}) == (roster_t{1, "X", 0}));
}

TEST(roster_records, path_suffix_travels_in_the_host_field) {
  struct row_t {
    roster_item_t item;
    const char* folded_hex;  // client id, alias, host field
    bool fields_return;      // else only the address text does
  };
  const row_t rows[] = {
      {item_of(0, "", "10.0.0.5", "/a"), "00000000 00000000 0000000a 31302e302e302e352f61", true},
      {item_of(77, "", "", "/s"), "00000000 00000000 00000004 37372f73", true},
      // The alias's client id does not travel with a suffix.
      {item_of(3, "desk", "", "/p/q"), "00000000 00000000 00000008 6465736b2f702f71", false},
      {item_of(3, "", "h", ""), "00000003 00000000 00000001 68", true},
  };
  for (const row_t& row : rows) {
    roster_item_t item = row.item;
    item.id = 0x0102;
    item.name = "n";
    item.comment = "c";
    const bytes_t expected =
        hex("0000000000000102 00000001 6e " + std::string(row.folded_hex) + " 00000001 63");
    EXPECT_EQ(written(item, roster_item_t::mode_with_id), expected) << row.folded_hex;
    const roster_item_t back = read_back(expected, roster_item_t::mode_with_id);
    EXPECT_EQ(back.id, 0x0102u);
    EXPECT_STREQ(back.comment.c_str(), "c");
    EXPECT_STREQ(back.address_text().c_str(), row.item.address_text().c_str());
    EXPECT_STREQ(back.path_suffix.c_str(), row.item.path_suffix.c_str());
    if (!row.fields_return) continue;
    EXPECT_EQ(back.client_id, row.item.client_id) << row.folded_hex;
    EXPECT_STREQ(back.alias.c_str(), row.item.alias.c_str());
    EXPECT_STREQ(back.host_name.c_str(), row.item.host_name.c_str());
    EXPECT_STREQ(back.path_suffix.c_str(), row.item.path_suffix.c_str());
  }
  // A received entry with a client id is split at the slash, not parsed.
  const roster_item_t split = read_back(hex("00000000 00000005 00000000 00000005 7372762f78"), 0);
  EXPECT_EQ(split.client_id, 5u);
  EXPECT_STREQ(split.host_name.c_str(), "srv");
  EXPECT_STREQ(split.path_suffix.c_str(), "/x");
  // Without a client id an unparsable host field leaves no address.
  const roster_item_t bad = read_back(hex("00000000 00000000 00000000 00000003 3a2f2f"), 0);
  EXPECT_FALSE(bad.has_address());
  // The flags choose the optional fields; tags never travel.
  roster_item_t tagged = item_of(9, "", "");
  tagged.tags = {"t"};
  tagged.id = 1;
  EXPECT_EQ(written(tagged, 0), hex("00000000 00000009 00000000 00000000"));
  bytes_t with_id = written(tagged, roster_item_t::with_id);
  EXPECT_EQ(with_id.size(), 8u + 16u);
}

TEST(roster_records, item_revision) {
  const bytes_t one = {1};
  base::prot::data_reader_be_t good(one.data(), 1);
  EXPECT_NO_THROW(check_roster_item_revision(good));
  const bytes_t two = {2};
  base::prot::data_reader_be_t wrong(two.data(), 1);
  try {
    check_roster_item_revision(wrong);
    FAIL();
  } catch (const base::prot::invalid_revision_t& e) {
    EXPECT_STREQ(e.what(), "Invalid roster item revision");
    EXPECT_EQ(e.expected(), 1);
    EXPECT_EQ(e.read(), 2);
  }
}

}  // namespace
}  // namespace app
