#include "filetransfer/file_manager_reports.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_t;

bytes_t bytes_of(const tqnet::packet_t& packet) { return test::packet_bytes(packet); }

base::auto_acquire_t<file_transfer_packet_29_t> travelled(const bytes_t& bytes) {
  return test::read_packet_as<file_transfer_packet_29_t>(bytes);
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
