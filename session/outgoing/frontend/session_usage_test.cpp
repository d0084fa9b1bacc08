#include "session/outgoing/frontend/session_usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/telemetry/telemetry_test_util.h"
#include "protocol/service/role_packets.h"

namespace app {
namespace {

class session_usage_test : public test::telemetry_settings_t {};

TEST_F(session_usage_test, pairs_become_keys_and_a_report_marked_once_goes_out_once) {
  write_layer("user.conf", "tq.features.telemetry=true\n");
  open_provider();
  usage_reporter_t reporter;
  std::vector<std::string> sent;
  reporter.init(
      [&sent](const tqnet::packet_t& packet) {
        const usage_event_t& event = *dynamic_cast<const usage_event_packet_t&>(packet).event;
        sent.push_back(std::to_string(event.category) + "," + std::to_string(event.subcategory) +
                       " " + event.name.c_str() + " " + event.payload.c_str());
        return true;
      },
      "alice", provider_.get());
  ASSERT_TRUE(reporter.enabled());
  sent.clear();  // the reporter's own events at its start
  session_usage_t usage(reporter);
  const struct {
    std::uint8_t a, b;
    const char* name;
    const char* text;
    bool once;
  } reports[] = {
      {3, 1, "chat", "", true},
      {3, 1, "chat", "", true},
      {3, 1, "recording", "state=start", false},
      {3, 1, "recording", "state=start", false},
      {3, 2, "vpn", "", false},
      {3, 1, "session_settings", "featflag=125;quality=2;qmode=lossless", true},
      {3, 1, "session_settings", "featflag=1", true},
  };
  for (const auto& r : reports) usage.report(r.a, r.b, r.name, r.text, r.once);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "3,1 chat {}",
                      "3,1 recording {\n\"state\":\"start\"\n}",
                      "3,1 recording {\n\"state\":\"start\"\n}",
                      "3,2 vpn {}",
                      "3,1 session_settings {\n\"featflag\":\"125\",\n\"qmode\":\"lossless\",\n"
                      "\"quality\":\"2\"\n}",
                  }));
}

}  // namespace
}  // namespace app
