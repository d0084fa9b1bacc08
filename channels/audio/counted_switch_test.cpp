/*
 * Drives the switch through short scripts of acquires and releases against a local bool, then
 * checks the writes made to it, the value left behind and that no holder remains.
 */
#include "channels/audio/counted_switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

TEST(counted_switch, holds_the_property_on_and_restores_it_after_the_last_holder) {
  struct case_t {
    bool initial;
    std::string steps;  // a acquire, r release
    std::vector<bool> sets;
    bool final_value;
  };
  // With an initial true, "ar" still writes twice: acquire sets true without comparing, and the
  // last release writes the saved true back.
  const case_t cases[] = {
      {false, "ar", {true, false}, false},
      {true, "ar", {true, true}, true},
      {false, "aarr", {true, false}, false},
      {false, "rar", {true, false}, false},  // the early release does nothing
      {false, "arr", {true, false}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.steps);
    bool value = c.initial;
    std::vector<bool> sets;
    counted_switch_t sw([&] { return value; },
                        [&](bool v) {
                          value = v;
                          sets.push_back(v);
                        });
    for (char step : c.steps) {
      if (step == 'a') {
        sw.acquire();
      } else {
        sw.release();
      }
    }
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(value, c.final_value);
    EXPECT_EQ(sw.holders(), 0);
  }
}

}  // namespace
}  // namespace app
