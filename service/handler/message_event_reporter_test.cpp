#include "service/handler/message_event_reporter.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

struct fixture_t {
  bool connected = true;
  std::uint64_t now = 1'000'000'000;
  std::vector<base::string_t> sent;
  message_event_reporter_t reporter{[this] { return connected; },
                                    [this](std::uint32_t kind, const base::string_t& json) {
                                      EXPECT_EQ(kind, 2u);
                                      sent.push_back(json);
                                    },
                                    "1.2.3", [this] { return now; }};
  bool last_has(const char* part) const {
    return !sent.empty() && sent.back().find(part) != base::string_t::npos;
  }
};

TEST(message_event_reporter, time_since_show_per_channel) {
  fixture_t f;
  f.reporter.report(0, 10, "en", "t");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_FALSE(f.last_has("ms_since_shown"));
  f.now += 2'500'000;
  f.reporter.report(1, 10, "en", "t");
  EXPECT_TRUE(f.last_has("\"event\":\"evt_accept\"")) << f.sent.back().c_str();
  EXPECT_TRUE(f.last_has("\"ms_since_shown\":2500}"));
  // The show time stays.
  f.now += 1'000'000;
  f.reporter.report(2, 10, "en", "t");
  EXPECT_TRUE(f.last_has("\"ms_since_shown\":3500}"));
  // A second show replaces it.
  f.reporter.report(0, 10, "en", "t");
  f.now += 1'000;
  f.reporter.report(1, 10, "en", "t");
  EXPECT_TRUE(f.last_has("\"ms_since_shown\":1}"));
  // Without an earlier show of that channel: 0.
  f.reporter.report(1, 11, "en", "t");
  EXPECT_TRUE(f.last_has("\"channel\":11,"));
  EXPECT_TRUE(f.last_has("\"ms_since_shown\":0}"));
  EXPECT_TRUE(f.last_has("\"tq_version\":\"1.2.3\""));
}

TEST(message_event_reporter, nothing_without_a_relay_connection) {
  fixture_t f;
  f.connected = false;
  f.reporter.report(0, 10, "en", "t");
  EXPECT_TRUE(f.sent.empty());
  f.connected = true;
  f.now += 5'000'000;
  f.reporter.report(1, 10, "en", "t");
  // The show was not recorded either.
  EXPECT_TRUE(f.last_has("\"ms_since_shown\":0}"));
}

}  // namespace
}  // namespace app
