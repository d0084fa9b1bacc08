/*
 * Runs the var32 decoder over one table of inputs and compares status, value and size for each
 * row.
 */
#include "base/wire/var32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(var32, decodes_up_to_five_bytes_within_32_bits) {
  struct case_t {
    std::vector<std::uint8_t> bytes;
    base::var32_status_t status;
    // Stays 0 in rows that do not decode: the decoder sets value and size on ok only, and the loop
    // starts both at 0.
    std::uint32_t value;
    std::uint32_t size;
  } cases[] = {
      {{0x00}, base::var32_status_t::ok, 0, 1},
      {{0x7F, 0x55}, base::var32_status_t::ok, 127, 1},
      {{0xAC, 0x02}, base::var32_status_t::ok, 300, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, base::var32_status_t::ok, 0xFFFFFFFFu, 5},
      {{}, base::var32_status_t::incomplete, 0, 0},
      {{0x80, 0x80}, base::var32_status_t::incomplete, 0, 0},
      // The fifth byte may carry four bits only, whether or not it ends.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, base::var32_status_t::too_long, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x8F}, base::var32_status_t::too_long, 0, 0},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, base::var32_status_t::too_long, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::uint32_t value = 0, size = 0;
    // In the empty row no byte is read, whatever data() returns, since the decoder compares its
    // index with the size first.
    EXPECT_EQ(base::decode_var32(c.bytes.data(), c.bytes.size(), value, size), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
