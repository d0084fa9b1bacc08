#include "fiber/retry_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Delays of successive starts, attempts counted as a retry timer counts them.
std::vector<std::uint32_t> delays(const fiber::retry_policy_t& policy, std::uint32_t requested,
                                  int starts, std::uint32_t* attempts_out = nullptr) {
  std::vector<std::uint32_t> out;
  std::uint32_t attempts = 0;
  for (int i = 0; i < starts; ++i) {
    bool counts = false;
    out.push_back(policy.delay_ms(requested, attempts, counts));
    if (counts) ++attempts;
  }
  if (attempts_out) *attempts_out = attempts;
  return out;
}

TEST(retry_policy, presets_give_their_delay_sequences) {
  fiber::retry_policy_presets_t p;
  p.half_second.base_ms = 1;  // the call must overwrite whatever was there
  fiber::retry_policy_presets(p);

  struct case_t {
    const char* name;
    fiber::retry_policy_t policy;
    std::vector<std::uint32_t> expected;
    std::uint32_t attempts_after;
  } cases[] = {
      {"1", p.half_second, {1500, 500, 500, 500}, 1},
      {"2", p.five_minutes, {300000, 300000, 300000}, 1},  // the limit swallows the extra second
      {"3", p.linear_5s, {1000, 5000, 10000, 15000, 20000}, 5},
      {"4", p.exponential_5, {1000, 5000, 25000, 125000, 625000, 625000, 625000}, 7},
      {"5", p.exponential_5_alt, {1000, 5000, 25000, 125000, 625000, 625000}, 6},
  };
  for (const auto& c : cases) {
    std::uint32_t attempts = 0;
    EXPECT_EQ(delays(c.policy, 0, static_cast<int>(c.expected.size()), &attempts), c.expected)
        << c.name;
    EXPECT_EQ(attempts, c.attempts_after) << c.name;
  }
}

TEST(retry_policy, preset_order_and_values_are_fixed) {
  fiber::retry_policy_presets_t p;
  fiber::retry_policy_presets(p);
  const fiber::retry_policy_t in_order[] = {p.half_second, p.five_minutes, p.linear_5s,
                                            p.exponential_5, p.exponential_5_alt};
  const fiber::retry_policy_t expected[] = {{500, 0, 0, 625000},
                                            {300000, 0, 0, 300000},
                                            {0, 5, 0, 625000},
                                            {0, 0, 5, 625000},
                                            {0, 0, 5, 625000}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(in_order[i], expected[i]) << i;
}

TEST(retry_policy, default_policy_adds_one_second_to_the_first_start_only) {
  fiber::retry_policy_t policy;
  EXPECT_EQ(delays(policy, 2000, 3), (std::vector<std::uint32_t>{3000, 2000, 2000}));
  EXPECT_EQ(delays(policy, 700000, 1), (std::vector<std::uint32_t>{625000}));
}

TEST(retry_policy, huge_attempt_counts_and_terms_saturate_at_the_limit) {
  struct case_t {
    fiber::retry_policy_t policy;
    std::uint32_t requested, attempts, expected;
    bool counts;
  } cases[] = {
      {{0, 0, 5, 625000}, 0, 1000, 625000, true},        // 5^1000 is infinite as a double
      {{0, 0, 5, 625000}, 0, 0xFFFFFFFF, 625000, true},  //
      {{0, 0xFFFFFFFF, 0, 0xFFFFFFFF}, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},   // linear overflow
      {{0xFFFFFFFF, 0, 0, 0xFFFFFFFF}, 0xFFFFFFFF, 1, 0xFFFFFFFF, false},  // sum overflow of u32
      {{0, 0, 1, 625000}, 10, 9, 1010, true},                              // 1^n stays one second
  };
  for (const auto& c : cases) {
    bool counts = !c.counts;
    EXPECT_EQ(c.policy.delay_ms(c.requested, c.attempts, counts), c.expected);
    EXPECT_EQ(counts, c.counts);
  }
}

}  // namespace
