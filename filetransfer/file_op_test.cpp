#include "filetransfer/file_op.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "filetransfer/record_test_util.h"

namespace app {
namespace {

file_op_ref_t make_op(std::uint32_t kind, std::int32_t id) {
  file_op_ref_t op(new file_op_t(kind));
  op->set_id(id);
  return op;
}

TEST(file_op, wire_round_trip_swaps_kinds_and_keeps_unknown_ones) {
  file_op_t op(file_op_t::kind_receive);
  op.set_id(7);
  op.total_bytes = 1ull << 40;
  op.done_bytes = 12345;
  op.files = 3;
  op.folders = 2;
  op.done_count = 1;
  op.failed_count = 1;
  op.error = 4;
  op.set_first(file_info_t("first"));
  op.set_current(file_info_t("cur"));
  op.set_last(file_info_t("last"));
  const auto bytes = test::wire_of([&](auto& writer) { op.write(writer); });

  struct case_t {
    std::uint32_t wire_kind;
    std::uint32_t reader_kind;
    std::uint32_t read_kind;
  };
  const case_t cases[] = {
      {1, 0, 2}, {2, 0, 1}, {3, 0, 3}, {7, 0, 0}, {7, 3, 3}, {0, 2, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.wire_kind);
    auto patched = bytes;
    const std::size_t at = patched.size() - 4;
    patched[at] = patched[at + 1] = patched[at + 2] = 0;
    patched[at + 3] = static_cast<std::uint8_t>(c.wire_kind);
    auto reader = test::reader_of(patched, patched.size());
    file_op_t back(c.reader_kind);
    ASSERT_TRUE(back.read(reader));
    EXPECT_EQ(back.kind(), c.read_kind);
    EXPECT_EQ(back.id(), 7);
    EXPECT_EQ(back.total_bytes, op.total_bytes);
    EXPECT_EQ(back.done_bytes, 12345u);
    EXPECT_EQ(back.files, 3u);
    EXPECT_EQ(back.folders, 2u);
    EXPECT_EQ(back.failed_count, 1u);
    EXPECT_EQ(back.error, 4);
    EXPECT_EQ(back.state(), file_op_t::state_waiting_decision);
    ASSERT_NE(back.current(), nullptr);
    EXPECT_EQ(back.current()->name, base::string_t("cur"));
    EXPECT_EQ(back.target(), nullptr);
    ASSERT_NE(back.last(), nullptr);
    EXPECT_EQ(back.last()->name, base::string_t("last"));
  }
  // A short record fails and leaves the reader's record as it was.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    auto reader = test::reader_of(bytes, cut);
    file_op_t kept(file_op_t::kind_delete);
    kept.set_id(99);
    EXPECT_FALSE(kept.read(reader)) << cut;
    EXPECT_EQ(kept.id(), 99);
    EXPECT_EQ(kept.current(), nullptr);
  }
}

TEST(file_op, throttle_counts_running_time_only) {
  file_op_t op(file_op_t::kind_receive);
  base::scaled_clock_t& clock = op.clock();
  EXPECT_TRUE(clock.is_paused());
  // The clock stands still while paused; seek moves it like running time.
  clock.seek(50);
  EXPECT_FALSE(op.progress_due());
  clock.seek(100);
  EXPECT_TRUE(op.progress_due());
  EXPECT_EQ(op.elapsed_ms(), 100u);
  EXPECT_FALSE(op.progress_due());
  clock.seek(199);
  EXPECT_FALSE(op.progress_due());
  clock.seek(450);
  EXPECT_TRUE(op.progress_due());
  EXPECT_FALSE(op.progress_due());
  // Paused real time does not count.
  const std::int64_t before = clock.position();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(clock.position(), before);
  EXPECT_FALSE(op.progress_due());
  // Seeking backwards never reports early.
  clock.seek(300);
  EXPECT_FALSE(op.progress_due());

  // Calls in a tight loop of running time report at most once per interval.
  file_op_t running(file_op_t::kind_send);
  running.resume_clock();
  int reports = 0;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (std::chrono::steady_clock::now() < stop) reports += running.progress_due() ? 1 : 0;
  const std::int64_t ran = running.clock().position();
  EXPECT_LE(reports, ran / file_op_t::progress_interval_ms);
}

TEST(file_op, fraction_rate_and_state) {
  file_op_t receive(file_op_t::kind_receive);
  EXPECT_DOUBLE_EQ(receive.fraction_done(), 1.0);
  receive.total_bytes = 400;
  receive.done_bytes = 100;
  EXPECT_DOUBLE_EQ(receive.fraction_done(), 0.25);
  EXPECT_DOUBLE_EQ(receive.rate().bytes_per_second, 0.0);
  receive.clock().seek(2000);
  receive.stamp_elapsed();
  EXPECT_DOUBLE_EQ(receive.rate().seconds, 2.0);
  EXPECT_DOUBLE_EQ(receive.rate().bytes_per_second, 50.0);

  file_op_t del(file_op_t::kind_delete);
  EXPECT_DOUBLE_EQ(del.fraction_done(), 1.0);
  del.folders = 4;
  del.files = 2;
  del.done_count = 3;
  EXPECT_DOUBLE_EQ(del.fraction_done(), 0.5);
  EXPECT_DOUBLE_EQ(file_op_t().fraction_done(), 0.0);

  base::test::temp_dir_t root;
  std::ofstream(root / "there") << "abc";
  del.set_current_and_target(file_info_t("incoming"), (root / "there").c_str());
  ASSERT_NE(del.target(), nullptr);
  EXPECT_EQ(del.target()->size, 3u);
  del.set_state(file_op_t::state_waiting_decision);
  EXPECT_NE(del.current(), nullptr);
  del.set_state(2);
  EXPECT_EQ(del.current(), nullptr);
  EXPECT_EQ(del.target(), nullptr);
  del.set_current_and_target(file_info_t("incoming"), (root / "absent").c_str());
  ASSERT_NE(del.target(), nullptr);
  EXPECT_EQ(del.target()->mask, 0u);
  EXPECT_EQ(del.target()->name, base::string_t((root / "absent").c_str()));

  file_op_t peer;
  peer.set_id(5);
  peer.offset_id();
  EXPECT_EQ(peer.id(), 1000005);
}

TEST(file_op, path_text_trimmed_and_normalised) {
  const std::pair<const char*, const char*> cases[] = {
      {" \"/home/u/dir/\"\n", "/home/u/dir"},
      {"C:\\Users\\u\\dir\\", "C:/Users/u/dir"},
      {"/", ""},
      {" \"\r\n", ""},
      {"plain", "plain"},
      {"\"a b\"", "a b"},
  };
  for (const auto& [in, out] : cases) {
    file_op_t op;
    op.set_path_text(in);
    EXPECT_EQ(std::string(op.path_text().c_str()), out) << in;
  }
}

class recording_listener_t : public file_op_listener_t {
 public:
  void on_file_op_event(std::uint32_t event, const file_op_ref_t& record) override {
    events.emplace_back(event, record->id());
    if (list != nullptr && remove_self) list->remove_listener(this);
  }
  std::vector<std::pair<std::uint32_t, std::int32_t>> events;
  file_op_list_t* list = nullptr;
  bool remove_self = false;
};

TEST(file_op_list, update_replaces_by_id_and_listeners_once) {
  file_op_list_t list;
  EXPECT_FALSE(list.update(make_op(1, 1)));
  EXPECT_FALSE(list.update(make_op(3, 2)));
  const file_op_ref_t newer = make_op(1, 1);
  newer->done_bytes = 9;
  EXPECT_TRUE(list.update(newer));
  const auto records = list.snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], newer);
  EXPECT_EQ(records[1]->id(), 2);

  recording_listener_t a;
  recording_listener_t b;
  list.add_listener(&a);
  list.add_listener(&a);
  list.add_listener(&b);
  b.list = &list;
  b.remove_self = true;
  list.notify(4, newer);
  list.notify(5, newer);
  EXPECT_EQ(a.events.size(), 2u);
  ASSERT_EQ(b.events.size(), 1u);
  EXPECT_EQ(b.events[0], std::make_pair(4u, 1));
  list.remove_listener(&a);
  list.notify(6, newer);
  EXPECT_EQ(a.events.size(), 2u);
}

}  // namespace
}  // namespace app
