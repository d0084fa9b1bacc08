/*
 * Checks which messages a guard admits and how many it keeps, passing the clock in so that no test
 * has to wait. One test walks a single guard through stamped, unstamped, repeated and late
 * messages; the other overfills a guard to see which messages give way.
 */
#include "netservices/discovery/discovery_replay_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace app {
namespace {

base::auto_blob_t digest_of(const std::string& text) {
  return base::auto_blob_t(text.data(), static_cast<std::uint32_t>(text.size()));
}

TEST(discovery_replay_guard, each_message_once_and_stamps_only_within_the_window) {
  using guard_t = discovery_replay_guard_t;
  constexpr std::int64_t window = 1000;
  const struct {
    const char* what;
    const char* digest;
    std::optional<std::int64_t> sent;
    std::int64_t now;
    guard_t::verdict_t verdict;
  } steps[] = {
      {"stamped now", "m1", 10000, 10000, guard_t::fresh},
      {"the same again", "m1", 10000, 10500, guard_t::replayed},
      {"another message", "m2", 10400, 10500, guard_t::fresh},
      {"at the window's far edge", "m3", 9500, 10500, guard_t::fresh},
      {"just past it", "m4", 9499, 10500, guard_t::stale},
      {"from a clock ahead, within", "m5", 11500, 10500, guard_t::fresh},
      {"from a clock too far ahead", "m6", 11501, 10500, guard_t::stale},
      {"a stale one is not remembered", "m4", 10500, 10500, guard_t::fresh},
      {"unstamped", "u1", std::nullopt, 10500, guard_t::fresh},
      {"unstamped again", "u1", std::nullopt, 11000, guard_t::replayed},
      // Long after: stamps say stale, and an unstamped one is forgotten.
      {"the first, much later", "m1", 10000, 20000, guard_t::stale},
      {"unstamped, much later", "u1", std::nullopt, 20000, guard_t::fresh},
  };
  // One guard takes the steps in table order, because later rows rely on what earlier ones left
  // behind. With a window of 1000, u1 admitted at 10500 is held until 12500: refused at 11000,
  // taken again at 20000.
  guard_t guard(window);
  for (const auto& step : steps)
    EXPECT_EQ(guard.admit(digest_of(step.digest), step.sent, step.now), step.verdict) << step.what;
}

TEST(discovery_replay_guard, what_it_remembers_stays_bounded_oldest_first) {
  discovery_replay_guard_t guard(600000);
  // The clock stands still, so only the size bound can evict. Of m0 to m8201 the first ten go; m9
  // is then new again and pushes out m10, while m100 is still held.
  for (std::size_t i = 0; i < discovery_replay_guard_t::max_remembered + 10; ++i)
    EXPECT_EQ(guard.admit(digest_of("m" + std::to_string(i)), 5000, 5000),
              discovery_replay_guard_t::fresh);
  EXPECT_EQ(guard.remembered(), discovery_replay_guard_t::max_remembered);
  EXPECT_EQ(guard.admit(digest_of("m9"), 5000, 5000), discovery_replay_guard_t::fresh);
  EXPECT_EQ(guard.admit(digest_of("m100"), 5000, 5000), discovery_replay_guard_t::replayed);
}

}  // namespace
}  // namespace app
