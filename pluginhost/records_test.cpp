#include "pluginhost/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rpc/core/except.h"
#include "rpc/streams/stream_test_util.h"

namespace spine {
namespace {

using quiver::test::blob_of;
using quiver::test::bytes_t;
using quiver::test::net_written;

template <class R>
bytes_t bytes_of(const R& record) {
  return net_written([&](quiver::i_stream_writer_t& w) { record.write(w); });
}

void put_u32(bytes_t& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u64(bytes_t& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
  put_u32(out, static_cast<std::uint32_t>(v));
}
void put_string(bytes_t& out, const char* text) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text));
  put_u32(out, n + 1);
  out.insert(out.end(), text, text + n + 1);
}

// A record written by a writer of `count` fields: the count, the size, then
// `fields`, then a trailing u32 marker that the next read must find.
bytes_t versioned(std::uint32_t count, const bytes_t& fields) {
  bytes_t out;
  put_u32(out, count);
  put_u32(out, static_cast<std::uint32_t>(fields.size() + 4));
  out.insert(out.end(), fields.begin(), fields.end());
  put_u32(out, 0xfeedf00du);
  return out;
}

template <class R>
R read_then_marker(const bytes_t& bytes) {
  quiver::net_stream_reader_t r(blob_of(bytes));
  R record;
  record.read(r);
  EXPECT_EQ(r.read_u32(), 0xfeedf00du);
  EXPECT_EQ(r.remaining(), 0u);
  return record;
}

TEST(records, write_the_counts_and_sizes_the_tables_give) {
  // Every field at its default: 57 bytes, the pair inside 14 + 4.
  const bytes_t info = bytes_of(user_info_t{});
  ASSERT_EQ(info.size(), 57u);
  EXPECT_EQ(bytes_t(info.begin(), info.begin() + 8), (bytes_t{0, 0, 0, 7, 0, 0, 0, 53}));
  // The pair follows u64, two one-byte strings and an empty blob.
  const std::size_t pair_at = 8 + 8 + 5 + 5 + 4;
  EXPECT_EQ(bytes_t(info.begin() + pair_at, info.begin() + pair_at + 8),
            (bytes_t{0, 0, 0, 2, 0, 0, 0, 14}));

  bytes_t join;
  put_u32(join, 1);
  put_u32(join, 20);
  put_u32(join, 1);
  put_u32(join, 12);
  put_u64(join, 5);
  EXPECT_EQ(bytes_of(chat_join_channel_params_t{{5}}), join);

  const bytes_t settings = bytes_of(chat_server_settings_t{1, 2, 3, 4, 5, 6});
  ASSERT_EQ(settings.size(), 32u);
  EXPECT_EQ(bytes_t(settings.begin(), settings.begin() + 8), (bytes_t{0, 0, 0, 6, 0, 0, 0, 28}));
  EXPECT_EQ(settings.back(), 6);
  EXPECT_EQ(bytes_of(chat_create_channel_params_t{"abc"}).size(), 8u + 4 + 4);
  EXPECT_EQ(bytes_of(chat_server_role_t{}).size(), 4u + 16);
  EXPECT_EQ(bytes_of(version_t{1, 2, 3}).size(), 4u + 16);
}

TEST(records, round_trip_every_field) {
  user_info_t info;
  info.number = 0xffffffffffffffffull;
  info.text_1 = "one";
  info.text_2 = "";
  info.data = base::auto_blob_t("\x01\x00\x02", 3);
  info.pair = {"left", "right"};
  info.value = -5;
  info.text_3 = "three";
  EXPECT_EQ(read_then_marker<user_info_t>(versioned(7,
                                                    [&] {
                                                      const bytes_t all = bytes_of(info);
                                                      return bytes_t(all.begin() + 8, all.end());
                                                    }())),
            info);

  const meeting_create_params_t create{"a", "", "c", 0xffffffffu};
  quiver::net_stream_reader_t r(blob_of(bytes_of(create)));
  meeting_create_params_t back;
  back.read(r);
  EXPECT_EQ(back, create);
}

// Older writers leave fields at their defaults; newer ones are skipped by
// their size, so the value after them is read from its place.
TEST(records, readers_take_what_the_count_announces_and_skip_what_they_do_not_know) {
  struct case_t {
    std::uint32_t count;
    bytes_t fields;
    version_t expected;
  };
  bytes_t one, two, five;
  put_u32(one, 7);
  two = one;
  put_u32(two, 8);
  five = two;
  put_u32(five, 9);
  put_u32(five, 10);
  put_string(five, "newer");
  for (const case_t& c :
       {case_t{1, one, {7, 0, 0}}, case_t{2, two, {7, 8, 0}}, case_t{5, five, {7, 8, 9}}}) {
    EXPECT_EQ(read_then_marker<version_t>(versioned(c.count, c.fields)), c.expected) << c.count;
  }

  // A user record of five fields: value and text_3 stay at their defaults.
  const bytes_t full = bytes_of(user_info_t{1, "a", "b", {}, {"p", "q"}, 9, "z"});
  const long five_fields = 8 + 6 + 6 + 4 + (8 + 6 + 6);  // number .. pair
  user_info_t older = read_then_marker<user_info_t>(
      versioned(5, bytes_t(full.begin() + 8, full.begin() + 8 + five_fields)));
  EXPECT_EQ(older.pair, (user_info_pair_t{"p", "q"}));
  EXPECT_EQ(older.value, 0);
  EXPECT_TRUE(older.text_3.empty());

  // A pair of three fields and a role of three fields: the surplus is skipped.
  bytes_t pair3;
  put_string(pair3, "x");
  put_string(pair3, "y");
  put_string(pair3, "surplus");
  EXPECT_EQ(read_then_marker<user_info_pair_t>(versioned(3, pair3)), (user_info_pair_t{"x", "y"}));
  bytes_t pair1;
  put_string(pair1, "x");
  EXPECT_EQ(read_then_marker<user_info_pair_t>(versioned(1, pair1)), (user_info_pair_t{"x", ""}));
  bytes_t role3;
  put_u64(role3, 11);
  put_u32(role3, 12);
  put_u32(role3, 13);
  EXPECT_EQ(read_then_marker<chat_server_role_t>(versioned(3, role3)),
            (chat_server_role_t{11, 12}));

  // A recent session of one field: text empty, flag false.
  bytes_t session1;
  put_u64(session1, 3);
  EXPECT_EQ(read_then_marker<recent_session_t>(versioned(1, session1)),
            (recent_session_t{3, "", false}));
}

TEST(records, a_text_longer_than_the_message_fails_the_read) {
  bytes_t bad;
  put_u32(bad, 2);
  put_u32(bad, 100);
  put_string(bad, "ok");
  put_u32(bad, 1000);  // announces more than is left
  quiver::net_stream_reader_t r(blob_of(bad));
  meeting_join_params_t params;
  try {
    params.read(r);
    ADD_FAILURE() << "read past the end";
  } catch (const quiver::except_t& e) {
    EXPECT_EQ(e.code(), quiver::rc::read_boundary_error);
  }
}

}  // namespace
}  // namespace spine
