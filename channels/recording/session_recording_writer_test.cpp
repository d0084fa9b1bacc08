#include "channels/recording/session_recording_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "channels/recording/recording_test_util.h"
#include "config/store/text_layer.h"
#include "platform/clock_source.h"

namespace app {
namespace {

using test::bytes_t;

// A reader of the file format written from its description alone, so the
// writer is not checked against its own parser.
struct read_record_t {
  std::uint8_t flags = 0;
  std::uint64_t time = 0;
  bytes_t payload;
  bytes_t raw;  // head length, head and payload as stored
};

struct read_file_t {
  bytes_t magic;
  std::uint32_t header_length = 0;
  bytes_t header;  // from offset 12
  std::uint16_t version = 0;
  std::uint64_t duration = 0;
  std::uint64_t bytes = 0;
  std::uint32_t count0 = 0;
  std::uint32_t count1 = 0;
  std::uint32_t checksum = 0;
  std::uint64_t start = 0;
  std::string text1;
  std::uint32_t value1 = 0;
  std::string text2;
  std::uint32_t value2 = 0;
  std::uint64_t flags = 0;
  std::vector<read_record_t> records;
  bytes_t all;
};

std::uint64_t big_endian(const bytes_t& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + i);
  return v;
}

std::uint64_t varint(const bytes_t& b, std::size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = b.at(at++);
    v |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) return v;
  }
}

read_file_t read_recording(const std::string& path) {
  read_file_t f;
  std::ifstream in(path, std::ios::binary);
  f.all.assign(std::istreambuf_iterator<char>(in), {});
  const bytes_t& b = f.all;
  f.magic.assign(b.begin(), b.begin() + 8);
  f.header_length = static_cast<std::uint32_t>(big_endian(b, 8, 4));
  f.header.assign(b.begin() + 12, b.begin() + 12 + f.header_length);
  f.version = static_cast<std::uint16_t>(big_endian(b, 12, 2));
  f.duration = big_endian(b, 14, 8);
  f.bytes = big_endian(b, 22, 8);
  f.count0 = static_cast<std::uint32_t>(big_endian(b, 30, 4));
  f.count1 = static_cast<std::uint32_t>(big_endian(b, 34, 4));
  f.checksum = static_cast<std::uint32_t>(big_endian(b, 38, 4));
  f.start = big_endian(b, 42, 8);
  std::size_t at = 50;
  auto text = [&](std::string& out) {
    const auto n = static_cast<std::size_t>(big_endian(b, at, 4));
    out.assign(b.begin() + at + 4, b.begin() + at + 4 + n);
    at += 4 + n;
  };
  text(f.text1);
  f.value1 = static_cast<std::uint32_t>(big_endian(b, at, 4));
  at += 4;
  text(f.text2);
  f.value2 = static_cast<std::uint32_t>(big_endian(b, at, 4));
  at += 4;
  f.flags = big_endian(b, at, 8);
  at += 8;
  EXPECT_EQ(at, 12 + f.header_length);
  while (at < b.size()) {
    read_record_t r;
    const std::size_t begin = at;
    const auto head_length = static_cast<std::size_t>(big_endian(b, at, 2));
    std::size_t h = at + 2;
    r.flags = b.at(h++);
    r.time = varint(b, h);
    const auto payload = static_cast<std::size_t>(varint(b, h));
    EXPECT_EQ(h, at + 2 + head_length);
    r.payload.assign(b.begin() + h, b.begin() + h + payload);
    at = h + payload;
    r.raw.assign(b.begin() + begin, b.begin() + at);
    f.records.push_back(r);
  }
  return f;
}

struct listener_t : i_recording_listener_t {
  void recording_state_changed(bool active) override { told.push_back(active); }
  std::vector<bool> told;
};

class writer_test_t : public ::testing::Test {
 protected:
  session_recording_writer_t::names_t names(const std::string& pattern = "rec %i.korvane") {
    return {base::string_t(dir_.path().c_str()),
            base::string_t(pattern.c_str()),
            {"alice", 11},
            {"bob", 22}};
  }
  std::unique_ptr<session_recording_writer_t> writer(bool from_start, bool armed) {
    return std::make_unique<session_recording_writer_t>(from_start, armed, names(), &listener_,
                                                        nullptr);
  }
  static void feed(session_recording_writer_t& w, const bytes_t& bytes, std::uint32_t dir = 0) {
    w.feed(bytes.data(), static_cast<std::uint32_t>(bytes.size()), dir);
  }
  std::string file(int index) const { return dir_ / ("rec " + std::to_string(index) + ".korvane"); }
  static permission_state_t allowed() {
    permission_state_t p;
    p.set_allowed(true);
    p.enable();
    return p;
  }

  base::test::temp_dir_t dir_;
  platform::manual_clock_source_t clock_;
  platform::scoped_clock_source_t use_clock_{clock_};
  listener_t listener_;
};

TEST_F(writer_test_t, header_records_checksum_and_finish_as_the_format_says) {
  for (const std::uint64_t flags : {std::uint64_t{0}, std::uint64_t{1}}) {
    SCOPED_TRACE(flags);
    auto w = writer(true, true);
    feed(*w, test::frame_bytes(0));
    clock_.advance_ms(300);
    const bytes_t chat = test::chat_bytes("");
    ASSERT_EQ(chat.size(), 5u);
    feed(*w, chat);
    feed(*w, test::chat_bytes("back"), 1);
    w->add_flags(flags);
    const std::string path = w->path().c_str();
    const std::uint64_t written = w->bytes_written();
    w->finish();

    const read_file_t f = read_recording(path);
    EXPECT_EQ(f.magic, (bytes_t{'k', 'o', 'r', 'v', 'a', 'n', 'e', 0}));
    EXPECT_EQ(f.header_length, 2u + 8 + 8 + 4 + 4 + 4 + 8 + (4 + 5) + 4 + (4 + 3) + 4 + 8);
    EXPECT_EQ(f.version, flags ? 2 : 1);
    EXPECT_EQ(f.duration, 300u);
    EXPECT_EQ(f.bytes, f.all.size());
    EXPECT_EQ(f.bytes, written);
    EXPECT_EQ(f.count0, 2u);
    EXPECT_EQ(f.count1, 1u);
    EXPECT_EQ(f.text1, "alice");
    EXPECT_EQ(f.value1, 11u);
    EXPECT_EQ(f.text2, "bob");
    EXPECT_EQ(f.value2, 22u);
    EXPECT_EQ(f.flags, flags);
    // The checksum covers the header as first written: version 1, zero
    // counters and flags.
    bytes_t first = f.header;
    std::fill(first.begin(), first.begin() + 30, 0);
    first[1] = 1;
    std::fill(first.end() - 8, first.end(), 0);
    EXPECT_EQ(f.checksum, XXH32(first.data(), first.size(), 19));
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].time, 0u);
    EXPECT_EQ(f.records[0].payload, test::frame_bytes(0));
    bytes_t expected = {0x00, 0x04, 0x00, 0xAC, 0x02, 0x05};
    expected.insert(expected.end(), chat.begin(), chat.end());
    EXPECT_EQ(f.records[1].raw, expected);
    EXPECT_EQ(f.records[2].flags, 1);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::filesystem::remove(path);
  }
  // Armed at once, recording, finished, and finished again by destruction.
  EXPECT_EQ(listener_.told,
            (std::vector<bool>{true, true, false, false, true, true, false, false}));
}

TEST_F(writer_test_t, packets_before_the_frame_wait_and_are_written_first) {
  auto w = writer(true, false);
  EXPECT_EQ(w->state(), session_recording_writer_t::state_waiting);
  feed(*w, test::chat_bytes("a"));
  feed(*w, test::chat_bytes("b"));
  clock_.advance_ms(40);
  feed(*w, test::frame_bytes(0));
  EXPECT_EQ(w->state(), session_recording_writer_t::state_clock_waiting);
  clock_.advance_ms(50);
  feed(*w, test::chat_bytes("c"));
  EXPECT_TRUE(w->enable(allowed()));
  EXPECT_EQ(w->state(), session_recording_writer_t::state_recording);
  clock_.advance_ms(30);
  feed(*w, test::chat_bytes("d"));
  w->finish();
  const read_file_t f = read_recording(file(0));
  ASSERT_EQ(f.records.size(), 5u);
  const std::uint64_t times[] = {0, 0, 0, 50, 80};
  const bytes_t payloads[] = {test::chat_bytes("a"), test::chat_bytes("b"), test::frame_bytes(0),
                              test::chat_bytes("c"), test::chat_bytes("d")};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f.records[i].time, times[i]) << i;
    EXPECT_EQ(f.records[i].payload, payloads[i]) << i;
  }
}

TEST_F(writer_test_t, thirteen_packets_waiting_for_permission_abandon_the_recording) {
  for (const int waiting : {12, 13}) {
    auto w = writer(true, false);
    feed(*w, test::frame_bytes(0));
    for (int i = 1; i < waiting; ++i) feed(*w, test::chat_bytes("x"));
    EXPECT_EQ(w->is_stopped(), waiting == 13) << waiting;
    EXPECT_EQ(w->pending_count(), waiting == 13 ? 0u : 12u);
  }
  // More than 12 before the first frame: abandoned at the frame.
  auto w = writer(true, false);
  for (int i = 0; i < 12; ++i) feed(*w, test::chat_bytes("x"));
  EXPECT_FALSE(w->is_stopped());
  feed(*w, test::frame_bytes(0));
  EXPECT_TRUE(w->is_stopped());
  EXPECT_FALSE(std::filesystem::exists(file(0)));
}

TEST_F(writer_test_t, stream_controls_become_data_and_other_types_stay_out) {
  auto w = writer(true, true);
  feed(*w, test::frame_bytes(0));
  feed(*w, test::control_bytes(image_stream_kind, 1, 2));  // no size yet: kept
  feed(*w, test::size_bytes(2, 800, 600));
  feed(*w, test::control_bytes(image_stream_kind, 3, 4));
  feed(*w, test::control_bytes(audio_stream_kind, 0, 1));
  feed(*w, test::audio_bytes(1));
  const bytes_t option = {0x07, 10, 0, 0, 0, 1};
  feed(*w, option);
  w->finish();
  const read_file_t f = read_recording(file(0));
  std::vector<bytes_t> payloads;
  for (const auto& r : f.records) payloads.push_back(r.payload);
  const std::vector<bytes_t> expected = {
      test::frame_bytes(0),
      test::control_bytes(image_stream_kind, 1, 2),
      test::size_bytes(2, 800, 600),
      test::size_bytes(3, 800, 600),
      test::wire_of(audio_data_packet_t(0, base::auto_blob_t())),
      test::audio_bytes(1),
  };
  EXPECT_EQ(payloads, expected);
}

TEST_F(writer_test_t, names_take_the_first_free_index_and_never_touch_an_existing_file) {
  std::ofstream(file(0)) << "zero";
  std::ofstream(file(1)) << "one";
  auto w = writer(true, true);
  feed(*w, test::frame_bytes(0));
  EXPECT_EQ(std::string(w->path().c_str()), file(2));
  w.reset();
  std::ifstream zero(file(0));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(zero), {}), "zero");

  // A pattern without an index, or a folder behind a link, records nothing.
  for (const bool link : {false, true}) {
    auto names_now = names(link ? "rec %i.korvane" : "rec.korvane");
    const std::string linked = dir_ / "linked";
    if (link) {
      std::filesystem::create_directory_symlink(dir_.path(), linked);
      names_now.directory = linked.c_str();
    }
    session_recording_writer_t refused(true, true, names_now, &listener_, nullptr);
    feed(refused, test::frame_bytes(0));
    EXPECT_TRUE(refused.is_stopped()) << link;
  }
  EXPECT_EQ(recording_file_t::name_for("a/b %i.korvane", 7), "a_b 7.korvane");
  EXPECT_EQ(recording_file_t::name_for("%s %i %i", 7), "%s 7 %i");
}

TEST_F(writer_test_t, finishing_before_recording_writes_nothing_and_refusal_stops) {
  auto w = writer(true, false);
  feed(*w, test::chat_bytes("a"));
  w->finish();
  EXPECT_TRUE(w->is_stopped());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  auto refused = writer(true, true);
  permission_state_t forbidden;
  EXPECT_FALSE(refused->enable(forbidden));
  EXPECT_TRUE(refused->is_stopped());
  feed(*refused, test::frame_bytes(0));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(writer_test_t, rearmed_mid_session_the_file_starts_at_each_stream_reset) {
  const std::string settings = "tq.features.sess_record=true\n";
  config::config_provider_t provider;
  provider.add_layer(config::config_location_defaults,
                     std::make_unique<config::config_text_layer_t>(
                         settings.data(), static_cast<std::uint32_t>(settings.size())));
  session_recording_writer_t w(false, false, names(), &listener_, &provider);
  EXPECT_TRUE(w.is_stopped());
  feed(w, test::frame_bytes(40));
  w.rearm();
  EXPECT_EQ(w.state(), session_recording_writer_t::state_armed);
  feed(w, test::frame_bytes(41));
  feed(w, test::control_bytes(image_stream_kind, 41, stream_reset_flag));
  feed(w, test::frame_bytes(42));
  feed(w, test::audio_bytes(9));
  feed(w, test::control_bytes(audio_stream_kind, 9, stream_reset_flag));
  feed(w, test::audio_bytes(10));
  w.finish();
  const read_file_t f = read_recording(file(0));
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(f.records[0].payload, test::frame_bytes(0));
  EXPECT_EQ(f.records[1].payload, test::audio_bytes(0));
  EXPECT_EQ(listener_.told, (std::vector<bool>{false, true, true, false}));
}

TEST_F(writer_test_t, a_frozen_clock_stands_still_and_resumes_where_it_stood) {
  auto w = writer(true, true);
  feed(*w, test::frame_bytes(0));
  clock_.advance_ms(100);
  w->freeze_clock();
  clock_.advance_ms(500);
  EXPECT_EQ(w->clock_now(), 100000u);
  w->resume_clock();
  clock_.advance_ms(20);
  EXPECT_EQ(w->clock_now(), 120000u);
  w->resume_clock();  // not frozen: keeps running
  EXPECT_EQ(w->clock_now(), 120000u);
}

TEST(recording_file_as_root, the_file_belongs_to_the_recorded_user_in_their_own_folder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  base::test::temp_dir_t dir;
  const std::string user_dir = dir / "user";
  std::filesystem::create_directory(user_dir);
  ASSERT_EQ(::chown(user_dir.c_str(), 4321, 4321), 0);
  recording_file_t file;
  base::string_t error;
  EXPECT_FALSE(file.create(user_dir.c_str(), "r %i.korvane", {}, error)) << "not root's folder";
  ASSERT_TRUE(file.create(user_dir.c_str(), "r %i.korvane", {4321, 4321}, error)) << error.c_str();
  struct stat info {};
  ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(file.create(dir.path().c_str(), "r %i.korvane", {4321, 4321}, error))
      << "a folder of another user";
}

}  // namespace
}  // namespace app
