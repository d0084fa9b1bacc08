#include "base/containers/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "base/error/exception.h"

namespace base {
namespace {

std::vector<std::uint8_t> counting(std::uint32_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

TEST(ring_buffer, wraps_at_the_end_and_keeps_the_order) {
  ring_buffer_t ring;
  ring.reserve(10);
  EXPECT_EQ(ring.capacity(), 4096u);
  // Walk the positions near the end so that later writes wrap.
  const auto filler = counting(4000);
  ring.write(filler.data(), 4000);
  ring.consume(4000);
  const auto bytes = counting(200, 7);
  ring.write(bytes.data(), 200);
  EXPECT_EQ(ring.filled(), 200u);
  EXPECT_EQ(ring.capacity(), 4096u);
  std::vector<std::uint8_t> out(200);
  ring.read(out.data(), 50, true);
  EXPECT_EQ(ring.filled(), 200u);
  ring.read(out.data(), 200);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(ring.filled(), 0u);
}

TEST(ring_buffer, grows_by_doubling_and_keeps_what_it_held) {
  ring_buffer_t ring;
  ring.reserve(4096);
  const auto first = counting(3000);
  ring.write(first.data(), 3000);
  ring.consume(1000);
  // 2000 + 5000 + the free byte needs 8192.
  const auto second = counting(5000, 3);
  ring.write(second.data(), 5000);
  EXPECT_EQ(ring.capacity(), 8192u);
  std::vector<std::uint8_t> out(7000);
  ring.read(out.data(), 7000);
  EXPECT_TRUE(std::equal(first.begin() + 1000, first.end(), out.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out.begin() + 2000));
}

TEST(ring_buffer, a_full_ring_is_not_empty) {
  ring_buffer_t ring;
  ring.reserve(4096);
  const auto bytes = counting(4095);
  ring.write(bytes.data(), 4095);
  EXPECT_EQ(ring.capacity(), 4096u);
  EXPECT_EQ(ring.filled(), 4095u);
  ring.write(bytes.data(), 1);
  EXPECT_EQ(ring.capacity(), 8192u);
  EXPECT_EQ(ring.filled(), 4096u);
}

TEST(ring_buffer, reading_or_consuming_more_than_it_holds_throws_size) {
  ring_buffer_t ring;
  ring.reserve(0);
  const auto bytes = counting(10);
  ring.write(bytes.data(), 10);
  std::uint8_t out[11];
  for (int consume = 0; consume < 2; ++consume) {
    try {
      if (consume) {
        ring.consume(11);
      } else {
        ring.read(out, 11);
      }
      ADD_FAILURE() << "no exception";
    } catch (const invalid_argument_exception_t& e) {
      EXPECT_NE(std::strstr(e.what(), "size"), nullptr) << e.what();
    }
  }
  EXPECT_EQ(ring.filled(), 10u);
}

}  // namespace
}  // namespace base
