/*
 * Fixes the event names and the exact JSON text, key order included, by comparing whole strings,
 * and checks the escaping both by itself and inside a finished object.
 */
#include "app/messages/message_events.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(message_events, names) {
  EXPECT_STREQ(message_event_name(0), "evt_show");
  EXPECT_STREQ(message_event_name(1), "evt_accept");
  EXPECT_STREQ(message_event_name(2), "evt_decline");
  EXPECT_STREQ(message_event_name(3), "[unknown]");
}

TEST(message_events, json_forms) {
  // The 99 milliseconds must not show up in the result, because event 0 leaves that key out.
  EXPECT_EQ(message_client_event_json(0, 10, "en", "t1", "1.2.3", 99),
            base::string_t("{\"client_event_type\":\"cet_msg_sys\",\"event\":\"evt_show\","
                           "\"channel\":10,\"language\":\"en\",\"tracking_id\":\"t1\","
                           "\"tq_version\":\"1.2.3\"}"));
  // An unknown event still gives a complete object, and empty texts keep their keys with "" as the
  // value.
  EXPECT_EQ(message_client_event_json(3, 1, "", "", "1.0.0", 5),
            base::string_t("{\"client_event_type\":\"cet_msg_sys\",\"event\":\"[unknown]\","
                           "\"channel\":1,\"language\":\"\",\"tracking_id\":\"\","
                           "\"tq_version\":\"1.0.0\",\"ms_since_shown\":5}"));
  // Server texts with quotes, backslashes and control characters stay
  // inside their strings.
  EXPECT_EQ(json_escaped("a\"b\\c\nd\x01"), base::string_t("a\\\"b\\\\c\\u000ad\\u0001"));
  // Unescaped, the tracking id "} would end both its string and the object early.
  const base::string_t json = message_client_event_json(2, 1, "e\"n", "\"}", "1", 0);
  EXPECT_NE(json.find("\"language\":\"e\\\"n\""), base::string_t::npos) << json.c_str();
  EXPECT_NE(json.find("\"tracking_id\":\"\\\"}\""), base::string_t::npos) << json.c_str();
}

}  // namespace
}  // namespace app
