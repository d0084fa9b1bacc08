/*
 * Checks the buffer through its public interface, mostly by comparing capacity, size and the
 * address from peek(0) before and after a step. That address shows which path was taken: unchanged
 * after an append that does not fit behind the end means compaction in the same array, while a
 * changed capacity means a new one. Contents are compared against generated byte patterns, so
 * misplaced or lost bytes show up.
 */
#include "base/memory/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/error/exception.h"

namespace base {
namespace {

// Reads through peek_copy, so the buffer under test keeps its bytes and position.
std::vector<uint8_t> readable(const byte_buffer_t& buffer) {
  std::vector<uint8_t> out(buffer.size());
  buffer.peek_copy(out.data(), buffer.size());
  return out;
}

// Values wrap at 256: pattern(4096) repeats the run 0 to 255 sixteen times.
std::vector<uint8_t> pattern(uint32_t n, uint8_t start = 0) {
  std::vector<uint8_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i);
  return out;
}

// Filling the array exactly must not grow it; the 4097th byte must.
TEST(byte_buffer, default_capacity_holds_4096_bytes_then_doubles) {
  byte_buffer_t buffer;
  EXPECT_EQ(buffer.capacity(), 4096u);
  EXPECT_TRUE(buffer.empty());
  // peek(0) asks for no bytes, so it gives the front address even while the buffer is empty.
  const uint8_t* start = buffer.peek(0);
  const auto bytes = pattern(4096);
  buffer.append(bytes.data(), 4096);
  EXPECT_EQ(buffer.capacity(), 4096u);
  EXPECT_EQ(buffer.peek(0), start);

  const uint8_t last = 0xEE;
  buffer.append(&last, 1);
  EXPECT_EQ(buffer.capacity(), 8192u);
  ASSERT_EQ(buffer.size(), 4097u);
  auto content = readable(buffer);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin()));
  EXPECT_EQ(content.back(), 0xEE);
}

// The capacity goes 100, 200, 400, 800, 1600, stopping at the first value that holds 1000.
TEST(byte_buffer, doubling_repeats_until_the_request_fits) {
  byte_buffer_t buffer(100);
  ASSERT_NE(buffer.grow(1000), nullptr);
  EXPECT_EQ(buffer.capacity(), 1600u);
  EXPECT_EQ(buffer.size(), 1000u);
}

TEST(byte_buffer, append_after_consuming_compacts_without_reallocating) {
  byte_buffer_t buffer;
  const uint8_t* start = buffer.peek(0);
  const auto first = pattern(4090);
  buffer.append(first.data(), 4090);
  // begin is now 3990 and end 4090, which leaves 6 bytes behind the end.
  buffer.consume(3990);
  ASSERT_EQ(buffer.size(), 100u);

  // end + 100 passes the array, readable + 100 does not.
  const auto more = pattern(100, 0x80);
  buffer.append(more.data(), 100);
  EXPECT_EQ(buffer.capacity(), 4096u);
  EXPECT_EQ(buffer.peek(0), start);  // begin is 0 again
  auto content = readable(buffer);
  ASSERT_EQ(content.size(), 200u);
  EXPECT_TRUE(std::equal(first.begin() + 3990, first.end(), content.begin()));
  EXPECT_TRUE(std::equal(more.begin(), more.end(), content.begin() + 100));
}

// The second append ends exactly at the array's limit, 32 + 32 = 64, so neither growth nor
// compaction is due. The readable size is 22 + 32 = 54.
TEST(byte_buffer, append_that_fits_after_end_moves_nothing) {
  byte_buffer_t buffer(64);
  const auto bytes = pattern(32);
  buffer.append(bytes.data(), 32);
  buffer.consume(10);
  const uint8_t* front = buffer.peek(0);
  buffer.append(bytes.data(), 32);
  EXPECT_EQ(buffer.peek(0), front);
  EXPECT_EQ(buffer.size(), 54u);
}

// The third append would end at 300, past 256, but nothing is readable by then, so the position
// returns to 0 without a copy. From there on this happens at every second append.
TEST(byte_buffer, filled_and_drained_in_step_keeps_its_array) {
  byte_buffer_t buffer(256);
  const uint8_t* start = buffer.peek(0);
  const auto bytes = pattern(100);
  for (int round = 0; round < 50; ++round) {
    buffer.append(bytes.data(), 100);
    buffer.consume(100);
  }
  EXPECT_EQ(buffer.capacity(), 256u);
  // The last round leaves begin at 200, so peek(0) would not match the start without this.
  buffer.clear();
  EXPECT_EQ(buffer.peek(0), start);  // still the first array
}

TEST(byte_buffer, peek_needs_enough_readable_bytes) {
  byte_buffer_t buffer;
  // Even an empty buffer has an array here, so a request for 0 bytes gives a real address.
  EXPECT_NE(buffer.peek(0), nullptr);
  EXPECT_EQ(buffer.peek(1), nullptr);
  const auto bytes = pattern(9);
  buffer.append(bytes.data(), 9);
  EXPECT_EQ(buffer.peek(10), nullptr);
  ASSERT_NE(buffer.peek(9), nullptr);
  EXPECT_EQ(buffer.peek(9)[8], 8);
}

TEST(byte_buffer, peek_copy_copies_at_most_the_readable_bytes_and_consumes_nothing) {
  byte_buffer_t buffer;
  // The pattern starts at 1 so that copied bytes differ from the zeros already in out, and out[5]
  // can show that nothing was written past the count.
  const auto bytes = pattern(5, 1);
  buffer.append(bytes.data(), 5);
  uint8_t out[8] = {};
  EXPECT_EQ(buffer.peek_copy(out, 8), 5u);
  EXPECT_EQ(std::memcmp(out, bytes.data(), 5), 0);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(buffer.peek_copy(out, 2), 2u);
  EXPECT_EQ(buffer.size(), 5u);
}

// From 4 the capacity doubles to 8 and then 16 to hold 10 bytes. Only commit makes the written
// bytes readable.
TEST(byte_buffer, prepare_and_commit_write_in_place) {
  byte_buffer_t buffer(4);
  uint8_t* at = buffer.prepare(10);
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(buffer.empty());  // prepare alone changes nothing readable
  EXPECT_EQ(buffer.capacity(), 16u);
  std::memcpy(at, "0123456789", 10);
  buffer.commit(10);
  EXPECT_EQ(buffer.size(), 10u);
  EXPECT_EQ(std::memcmp(buffer.peek(10), "0123456789", 10), 0);
}

// After 7 of 20 bytes are consumed, 13 remain; they land behind the 2 bytes already in the target.
TEST(byte_buffer, append_to_appends_only_the_readable_bytes) {
  byte_buffer_t source;
  const auto bytes = pattern(20);
  source.append(bytes.data(), 20);
  source.consume(7);
  byte_buffer_t target;
  target.append("xy", 2);
  EXPECT_EQ(source.append_to(target), 13u);
  EXPECT_EQ(source.size(), 13u);
  auto content = readable(target);
  ASSERT_EQ(content.size(), 15u);
  EXPECT_EQ(content[0], 'x');
  EXPECT_TRUE(std::equal(bytes.begin() + 7, bytes.end(), content.begin() + 2));
}

// The 6 readable bytes need 12 in an array of 8, so the source itself is reallocated in the middle
// of the call.
TEST(byte_buffer, append_to_itself_doubles_its_content) {
  byte_buffer_t buffer(8);
  buffer.append("abcdefgh", 8);
  buffer.consume(2);
  EXPECT_EQ(buffer.append_to(buffer), 6u);
  auto content = readable(buffer);
  EXPECT_EQ(std::string(content.begin(), content.end()), "cdefghcdefgh");
}

TEST(byte_buffer, resize_truncates_and_reports_the_old_size) {
  byte_buffer_t buffer;
  const auto bytes = pattern(30);
  buffer.append(bytes.data(), 30);
  buffer.consume(10);
  const uint8_t* front = buffer.peek(0);
  // Truncation moves end back to begin, at 10. The following resize to 5 fits behind that
  // position, so it only moves end forward and uncovers the old bytes, the first of which has the
  // value 10.
  EXPECT_EQ(buffer.resize(0), 20u);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.peek(0), front);  // begin did not move
  EXPECT_EQ(buffer.resize(5), 0u);   // the bytes are still there
  EXPECT_EQ(buffer.peek(5)[0], 10);
}

// Growing from 4 to 20 asks for 16 more bytes, which takes the array from 8 to 32. The 4 existing
// bytes have to survive the reallocation.
TEST(byte_buffer, resize_past_the_array_makes_room_first) {
  byte_buffer_t buffer(8);
  buffer.append("abcd", 4);
  EXPECT_EQ(buffer.resize(20), 4u);
  EXPECT_EQ(buffer.size(), 20u);
  EXPECT_GE(buffer.capacity(), 20u);
  EXPECT_EQ(std::memcmp(buffer.peek(4), "abcd", 4), 0);
}

// Without the clear, 6 readable bytes plus 16 new ones would need 22 and double the array.
TEST(byte_buffer, clear_after_consuming_reuses_the_whole_array) {
  byte_buffer_t buffer(16);
  const uint8_t* start = buffer.peek(0);
  buffer.append("0123456789", 10);
  buffer.consume(4);
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  const auto bytes = pattern(16);
  buffer.append(bytes.data(), 16);
  EXPECT_EQ(buffer.capacity(), 16u);
  EXPECT_EQ(buffer.peek(0), start);
}

TEST(byte_buffer, consume_and_commit_stop_at_their_limits) {
  byte_buffer_t buffer(8);
  buffer.append("abc", 3);
  buffer.consume(100);
  EXPECT_TRUE(buffer.empty());
  // begin and end both stand at 3, and 3 + 4 still fits in 8, so nothing moves back to the front.
  ASSERT_NE(buffer.prepare(4), nullptr);
  buffer.commit(100);  // 5 bytes are left after end
  EXPECT_EQ(buffer.size(), 5u);
}

// There is no array at first; 5 bytes take the capacity through 1, 2 and 4 to 8.
TEST(byte_buffer, capacity_zero_grows_from_one) {
  byte_buffer_t buffer(0);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_TRUE(buffer.empty());
  buffer.append("hello", 5);
  EXPECT_EQ(buffer.capacity(), 8u);
  EXPECT_EQ(std::memcmp(buffer.peek(5), "hello", 5), 0);
}

// The rows cover no growth needed, a start from 0, repeated doubling (3, 6, 12, 24), and the
// 32-bit edge. Doubling 0x80000000 gives 0x100000000, which is capped at 0xFFFFFFFF, while a need
// of 0x100000000 itself gives 0.
TEST(byte_buffer, grown_capacity_never_wraps) {
  struct case_t {
    uint32_t capacity;
    uint64_t needed;
    uint32_t expected;
  };
  const case_t cases[] = {
      {4096, 4097, 8192},
      {4096, 4096, 4096},
      {0, 1, 1},
      {0, 5, 8},
      {0, 0, 1},
      {3, 13, 24},
      {0x80000000u, 0x80000001u, 0xFFFFFFFFu},
      {0xC0000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {1, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {16, 0x100000000ull, 0},
      {0xFFFFFFFFu, 0x1FFFFFFFEull, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byte_buffer_t::grown_capacity(c.capacity, c.needed), c.expected)
        << c.capacity << " " << c.needed;
  }
}

// One readable byte plus 0xFFFFFFFF is 0x100000000, just beyond the range.
TEST(byte_buffer, a_request_beyond_32_bits_fails_without_allocating) {
  byte_buffer_t buffer(16);
  buffer.append("a", 1);
  EXPECT_EQ(buffer.prepare(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(buffer.grow(0xFFFFFFFFu), nullptr);
  // The throw comes before any copying, so the short literal is not read past its end.
  EXPECT_THROW(buffer.append("b", 0xFFFFFFFFu), out_of_memory_exception_t);
  // Nothing changed.
  EXPECT_EQ(buffer.capacity(), 16u);
  ASSERT_EQ(buffer.size(), 1u);
  EXPECT_EQ(*buffer.peek(1), 'a');
}

// The source has begin at 2, while the copy holds the same 4 bytes from the start of its own
// array.
TEST(byte_buffer, copies_and_moves_keep_the_readable_bytes) {
  byte_buffer_t buffer(32);
  buffer.append("abcdef", 6);
  buffer.consume(2);
  byte_buffer_t copy(buffer);
  EXPECT_EQ(copy.capacity(), 32u);
  EXPECT_EQ(std::memcmp(copy.peek(4), "cdef", 4), 0);
  copy.append("g", 1);
  EXPECT_EQ(buffer.size(), 4u);  // independent arrays

  byte_buffer_t moved(std::move(copy));
  EXPECT_EQ(std::memcmp(moved.peek(5), "cdefg", 5), 0);
  EXPECT_EQ(copy.capacity(), 0u);  // NOLINT: checking the moved-from state
  copy.append("z", 1);             // a moved-from buffer grows again
  EXPECT_EQ(*copy.peek(1), 'z');

  // Copy assignment replaces the 4 old bytes with the 5 of moved instead of adding to them.
  buffer = moved;
  EXPECT_EQ(buffer.size(), 5u);
}

}  // namespace
}  // namespace base
