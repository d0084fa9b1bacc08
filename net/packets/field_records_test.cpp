#include "net/packets/field_records.h"

#include <gtest/gtest.h>

#include "base/system/system_info.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

ip_endpoint_t endpoint(uint32_t kind, const char* address, uint16_t port) {
  ip_endpoint_t e;
  e.kind = kind;
  EXPECT_TRUE(e.address.parse(address));
  e.port = port;
  return e;
}

// A packet-like carrier: endpoints4, a u16, then endpoints6 at the end.
struct carrier_t {
  ip_endpoint_list_t list;
  uint16_t middle = 0;
  template <class io_t>
  void fields(io_t& io) {
    endpoints4(io, list);
    io.u16(middle);
    endpoints6(io, list);
  }
};

bytes_t write(carrier_t& value) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::write_fields_of(value, writer);
  return base::test::bytes_of(buffer);
}

carrier_t read(const bytes_t& bytes, bool* failed = nullptr) {
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  carrier_t value;
  base::prot::read_fields_of(value, reader);
  if (failed) *failed = reader.failed();
  return value;
}

TEST(field_records, endpoint_list_splits_into_two_groups) {
  carrier_t value;
  value.list = {endpoint(0x102, "::1", 80), endpoint(1, "10.1.2.3", 7070),
                endpoint(2, "192.0.2.1", 1)};
  value.middle = 0xBEEF;
  const bytes_t bytes =
      hex("00000002 01 0a010203 1b9e 02 c0000201 0001 "  // IPv4 group, low byte of the kind
          "beef "
          "00000001 02 00000000000000000000000000000001 0050");
  EXPECT_EQ(write(value), bytes);
  bool failed = true;
  const carrier_t back = read(bytes, &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(back.list.size(), 3u);
  EXPECT_EQ(back.list[0], endpoint(1, "10.1.2.3", 7070));  // IPv4 first
  EXPECT_EQ(back.list[2], endpoint(2, "::1", 80));
  EXPECT_EQ(back.list[0].to_string(), "10.1.2.3:7070");
  EXPECT_EQ(back.list[2].to_string(), "[0:0:0:0:0:0:0:1]:80");
}

TEST(field_records, endpoint_groups_edge_forms) {
  carrier_t only_v6;
  only_v6.list = {endpoint(0, "::2", 9)};
  EXPECT_EQ(write(only_v6), hex("00000000 0000 00000001 00 00000000000000000000000000000002 0009"));

  // An old peer ends after its other fields: IPv4 entries only.
  bool failed = true;
  const carrier_t old_peer = read(hex("00000001 05 7f000001 0050 0001"), &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(old_peer.list.size(), 1u);
  EXPECT_EQ(old_peer.list[0], endpoint(5, "127.0.0.1", 80));

  // A truncated group keeps the entries read so far, and fails.
  const carrier_t cut = read(hex("00000003 05 7f000001 0050 06 7f00"), &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(cut.list.size(), 1u);
  // A huge count with no entries allocates nothing and fails.
  EXPECT_TRUE(read(hex("ffffffff"), &failed).list.empty());
  EXPECT_TRUE(failed);
}

TEST(field_records, whole_lists_replace_only_when_complete) {
  std::vector<uint32_t> words = {9};
  const bytes_t good = hex("00000002 00000001 00000002");
  base::prot::data_reader_be_t reader(good.data(), static_cast<uint32_t>(good.size()));
  base::prot::read_u32_array(reader, words);
  EXPECT_EQ(words, (std::vector<uint32_t>{1, 2}));

  const bytes_t short_data = hex("00000003 00000001 00000002");
  base::prot::data_reader_be_t short_reader(short_data.data(),
                                            static_cast<uint32_t>(short_data.size()));
  base::prot::read_u32_array(short_reader, words);
  EXPECT_TRUE(short_reader.failed());
  EXPECT_EQ(words, (std::vector<uint32_t>{1, 2}));  // unchanged

  std::vector<uint64_t> longs;
  const bytes_t long_bytes = hex("00000001 0102030405060708");
  base::prot::data_reader_be_t long_reader(long_bytes.data(), 12);
  base::prot::read_u64_array(long_reader, longs);
  EXPECT_EQ(longs, (std::vector<uint64_t>{0x0102030405060708}));

  mac_list_t macs;
  const bytes_t mac_bytes = hex("00000002 a1a2a3a4a5a6 b1b2b3b4b5b6");
  base::prot::data_reader_be_t mac_reader(mac_bytes.data(), 16);
  read_mac_list(mac_reader, macs);
  ASSERT_EQ(macs.size(), 2u);
  EXPECT_EQ(macs[1].to_string(), "b1:b2:b3:b4:b5:b6");
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::wire_out_t out(writer);
  whole_list32(out, macs);
  EXPECT_EQ(base::test::bytes_of(buffer), mac_bytes);
}

TEST(field_records, blob_length_beyond_the_data_fails_without_allocating) {
  const bytes_t bytes = hex("ffffffff 0102");
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  base::auto_blob_t blob;
  base::prot::wire_in_t(reader).buf(blob);
  EXPECT_TRUE(reader.failed());
  EXPECT_FALSE(blob.is_valid());
}

TEST(field_records, version_entry_and_reserved_record) {
  const bytes_t bytes = hex("0001 0002 0003 0004 0004 000f 0000 0001");
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  base::prot::wire_in_t in(reader);
  std::vector<version_entry_t> entries(2);
  in.rec(entries[0]).rec(entries[1]);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(entries[1], (version_entry_t{4, 15, 0, 1}));
  EXPECT_EQ(find_version_entry(entries).os_type, static_cast<uint32_t>(base::os_type()));
  EXPECT_EQ(find_version_entry({}), version_entry_t());

  reserved_record_t record;
  record.text = "x";
  record.values[3] = 7;
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::wire_out_t(writer).rec(record);
  EXPECT_EQ(base::test::bytes_of(buffer),
            hex("00 00000001 78 00000000 00000000 00000000 00000007"));
  const bytes_t in_bytes = hex("63 00000001 78 00000000 00000000 00000000 00000007");
  base::prot::data_reader_be_t record_reader(in_bytes.data(),
                                             static_cast<uint32_t>(in_bytes.size()));
  reserved_record_t back;
  base::prot::wire_in_t(record_reader).rec(back);
  EXPECT_EQ(back, record);
}

}  // namespace
}  // namespace tqnet
