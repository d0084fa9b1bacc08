#include "imaging/remote/slice_claims.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace imaging {
namespace {

using tiles_t = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

std::unique_ptr<decoder_slice_t> slice(std::uint8_t index, const tiles_t& tiles) {
  auto out = std::make_unique<decoder_slice_t>(static_cast<std::uint32_t>(tiles.size() + 1));
  out->index = index;
  for (const auto& [column, row] : tiles) out->push(column, row, 0xFFFF);
  return out;
}

TEST(slice_claims_test, a_slice_that_shares_a_stream_or_a_tile_with_a_held_one_is_refused) {
  struct case_t {
    const char* name;
    std::uint8_t index;
    tiles_t tiles;
    bool claimed;
  };
  // Held: stream 0 with tiles (0, 0) and (1, 0).
  const std::vector<case_t> cases = {
      {"another stream, other tiles", 1, {{2, 0}, {0, 1}}, true},
      {"the same stream, other tiles", 0, {{2, 0}}, false},
      {"another stream, one tile shared", 1, {{2, 0}, {1, 0}}, false},
      {"the same row and column swapped", 1, {{0, 1}}, true},
      {"another stream, no tiles", 2, {}, true},
  };
  for (const case_t& c : cases) {
    slice_claims_t claims;
    ASSERT_TRUE(claims.claim(*slice(0, {{0, 0}, {1, 0}})));
    EXPECT_EQ(claims.claim(*slice(c.index, c.tiles)), c.claimed) << c.name;
  }
}

TEST(slice_claims_test, a_refused_slice_claims_nothing_and_a_clear_frees_all) {
  slice_claims_t claims;
  ASSERT_TRUE(claims.claim(*slice(0, {{0, 0}})));
  // Refused at its second tile: its first stays free.
  EXPECT_FALSE(claims.claim(*slice(1, {{5, 5}, {0, 0}})));
  EXPECT_TRUE(claims.claim(*slice(1, {{5, 5}})));
  EXPECT_FALSE(claims.claim(*slice(2, {{5, 5}})));
  claims.clear();
  EXPECT_TRUE(claims.claim(*slice(0, {{0, 0}})));
  EXPECT_TRUE(claims.claim(*slice(1, {{5, 5}})));
}

}  // namespace
}  // namespace imaging
