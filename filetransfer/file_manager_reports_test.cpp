#include "filetransfer/file_manager_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"

namespace app {
namespace {

using bytes_t = std::vector<std::uint8_t>;

bytes_t bytes_of(const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::packet_registry_t().write_packet(packet, writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  return bytes_t(at, at + buffer.size());
}

base::auto_acquire_t<file_transfer_packet_29_t> travelled(const bytes_t& bytes) {
  base::prot::packet_registry_t registry;
  registry.add_factory(0x29, base::prot::make_packet_factory<file_transfer_packet_29_t>());
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  auto packet = registry.read_packet(reader);
  if (!packet) return {};
  return base::auto_acquire_t<file_transfer_packet_29_t>(
      static_cast<file_transfer_packet_29_t*>(packet.get()));
}

TEST(op_report, a_status_record_travels_whole_and_only_whole) {
  file_op_t record(file_op_t::kind_receive);
  record.set_id(4);
  record.total_bytes = 1u << 20;
  record.done_bytes = 512;
  record.files = 3;
  const bytes_t bytes = bytes_of(op_report_record(9, 2, record));
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes_t(bytes.begin(), bytes.begin() + 4), (bytes_t{0x29, 9, 0, 2}));

  auto packet = travelled(bytes);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->channel, 9);
  EXPECT_EQ(packet->value, 2);
  file_op_ref_t back = read_op_report(*packet);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id(), 4);
  // The peer's receive is a send on this side.
  EXPECT_EQ(back->kind(), file_op_t::kind_send);
  EXPECT_EQ(back->total_bytes, 1u << 20);
  EXPECT_EQ(back->done_bytes, 512u);
  EXPECT_EQ(back->files, 3u);

  bytes_t short_one(bytes.begin(), bytes.end() - 1);
  packet = travelled(short_one);
  ASSERT_TRUE(packet);
  EXPECT_FALSE(read_op_report(*packet));
  bytes_t long_one = bytes;
  long_one.push_back(0);
  EXPECT_FALSE(read_op_report(*travelled(long_one)));
  // Another kind is not a report.
  file_transfer_packet_29_t other = op_report_record(1, 0, record);
  other.record_type = command_file_report;
  EXPECT_FALSE(read_op_report(other));
}

TEST(file_report, items_travel_counted_and_none_leaves_the_count_out) {
  EXPECT_EQ(bytes_of(file_report_record(3, 1, {})), (bytes_t{0x29, 3, 7, 1}));
  file_progress_list_t items;
  EXPECT_TRUE(read_file_report(*travelled({0x29, 3, 7, 1}), items));
  EXPECT_TRUE(items.empty());

  file_progress_list_t sent{file_progress_ref_t(new file_progress_item_t("a/b", 10, 4)),
                            file_progress_ref_t(new file_progress_item_t("c", 0, 0))};
  const bytes_t bytes = bytes_of(file_report_record(3, 3, sent));
  ASSERT_TRUE(read_file_report(*travelled(bytes), items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_STREQ(items[0]->name.c_str(), "a/b");
  EXPECT_EQ(items[0]->total, 10u);
  EXPECT_EQ(items[0]->done, 4u);
  EXPECT_STREQ(items[1]->name.c_str(), "c");

  bytes_t cut(bytes.begin(), bytes.end() - 3);
  EXPECT_FALSE(read_file_report(*travelled(cut), items));
  EXPECT_TRUE(items.empty());
  // A count far beyond the bytes is refused before anything is made.
  EXPECT_FALSE(read_file_report(*travelled({0x29, 3, 7, 1, 0xff, 0xff, 0xff, 0xff, 0x0f}), items));
}

}  // namespace
}  // namespace app
