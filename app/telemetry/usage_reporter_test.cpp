/*
 * Tests the payload text, the consent text, the wire sizes of the records and the reporter that
 * joins them. The reporter runs against a settings provider and a send function that records each
 * event with its consent value and also collects the packet's wire bytes. Tests therefore look at
 * three results: the events in sent_, the stored setting and the raw bytes. Calling init already
 * sends two events, which later counts and sequence numbers include unless sent_ is cleared.
 */
#include "app/telemetry/usage_reporter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/telemetry/consent_text.h"
#include "app/telemetry/telemetry_test_util.h"
#include "app/telemetry/usage_payload.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "base/wire/wire.h"
#include "base/wire/wire_test_util.h"
#include "protocol/service/role_packets.h"

namespace app {
namespace {

TEST(usage_payload, pair_texts_and_their_text_form) {
  const struct {
    const char* pairs;
    const char* text;
  } rows[] = {
      {"", "{}"},
      {"state=start", "{\n\"state\":\"start\"\n}"},
      {"a=1;b", "{\n\"a\":\"1\",\n\"b\":\"ud\"\n}"},
      {" a = b=c ;;", "{\n\"a\":\"b=c\"\n}"},
      {"a=1;a=2", "{\n\"a\":\"1\"\n}"},
      {"q=\"x\\\ty", "{\n\"q\":\"\\\"x\\\\\\ty\"\n}"},
  };
  for (const auto& row : rows)
    EXPECT_STREQ(usage_payload_t::from_pairs(row.pairs).to_text().c_str(), row.text) << row.pairs;
  usage_payload_t joined;
  joined.add("k", "1");
  joined.add("k", "2");
  EXPECT_STREQ(joined.pairs().at("k").c_str(), "1,2");
}

TEST(usage_payload, the_text_form_reads_back) {
  std::map<base::string_t, base::string_t> pairs;
  ASSERT_TRUE(read_payload_text(usage_payload_t::from_pairs("consent=0,7,9,1").to_text(), pairs));
  EXPECT_STREQ(pairs["consent"].c_str(), "0,7,9,1");
  // The first two have no braces, the third has a key without a value, and in the last the key x
  // is too short to have quotes around it.
  for (const char* bad : {"", "no braces", "{\"k\"}", "{x:\"y\"}"}) {
    pairs.clear();
    EXPECT_FALSE(read_payload_text(bad, pairs)) << bad;
  }
  EXPECT_TRUE(read_payload_text("{}", pairs));
}

TEST(consent_text, records_as_text_and_back) {
  EXPECT_STREQ(consent_to_text({0, 4660, 1700000000000000ull, 1}).c_str(),
               "0,4660,1700000000000000,1");
  const struct {
    const char* text;
    bool valid;
    // Parsing stops at the first bad field and the rest become 0: 70000 does not fit the 16-bit
    // user key, so the valid 9 and 3 after it are not taken either. Empty fields are skipped,
    // which is why the row with extra commas is valid.
    consent_record_t record;
  } rows[] = {
      {"0", false, {0, 0, 0, 0}},       {"5,7,9,3", true, {5, 7, 9, 3}},
      {"5,7,9", false, {5, 7, 9, 0}},   {"5,70000,9,3", false, {5, 0, 0, 0}},
      {"5,7,x,3", false, {5, 7, 0, 0}}, {",,5,,7,9,3,", true, {5, 7, 9, 3}},
  };
  for (const auto& row : rows) {
    // Starts with ones so that a zero in the result proves the parser wrote it.
    consent_record_t record{1, 1, 1, 1};
    EXPECT_EQ(consent_from_text(row.text, record), row.valid) << row.text;
    EXPECT_EQ(record.client_id, row.record.client_id) << row.text;
    EXPECT_EQ(record.user_key, row.record.user_key) << row.text;
    EXPECT_EQ(record.time, row.record.time) << row.text;
    EXPECT_EQ(record.value, row.record.value) << row.text;
  }
}

template <class T>
std::uint32_t wire_size(const T& record) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::write_fields_of(record, writer);
  return buffer.size();
}

TEST(telemetry_records, wire_sizes) {
  EXPECT_EQ(wire_size(consent_record_t{1, 2, 3, 4}), 18u);
  usage_event_t event;
  event.name = "ab";
  event.payload = "{}";
  // Each two-character string adds 4 bytes besides its text, so the total is 20 + 6 + 6 = 32.
  EXPECT_EQ(wire_size(event), 20u + 4 + 2 + 4 + 2);  // fixed part, then two strings
}

class usage_reporter_test : public test::telemetry_settings_t {
 protected:
  void init(const char* user = "alice on alice-host") {
    reporter_.init(
        [this](const tqnet::packet_t& packet) {
          // The cast is to a reference, so a packet of another type throws and fails the test
          // instead of being skipped.
          const auto& event = dynamic_cast<const usage_event_packet_t&>(packet);
          sent_.push_back({*event.event, event.value});
          const auto bytes = base::test::wire_of(packet);
          wire_ += std::string(bytes.begin(), bytes.end());
          return true;
        },
        user, provider_.get());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [event, consent] : sent_) out.push_back(event.name.c_str());
    return out;
  }

  // Declared first and so destroyed after sent_ and wire_, which its send function writes to. This
  // holds because the reporter's destructor sends nothing.
  usage_reporter_t reporter_;
  std::vector<std::pair<usage_event_t, std::uint32_t>> sent_;
  std::string wire_;
};

TEST_F(usage_reporter_test, user_key_and_instance) {
  // SHA-256("abc") begins ba 78: read little-endian.
  EXPECT_EQ(usage_reporter_t::user_key_of("abc"), 0x78ba);
  EXPECT_GE(reporter_.instance(), 1);
  EXPECT_LE(reporter_.instance(), 65534);
}

TEST_F(usage_reporter_test, a_started_reporter_moves_the_record_to_its_user_and_sends_consent) {
  init();
  const std::uint16_t key = usage_reporter_t::user_key_of("alice on alice-host");
  EXPECT_EQ(names(), (std::vector<std::string>{"user config moved", "consent_update"}));
  // The record was empty before init, so only the user key has changed; client id, time and value
  // are still 0.
  EXPECT_EQ(setting("tq.telemetry.consent"), "0," + std::to_string(key) + ",0,0");
  EXPECT_EQ(reporter_.set_consent(1), 0u);
  EXPECT_EQ(reporter_.consent(), 1u);  // followed through the setting's callback
  // Two events from init and one from set_consent. The "chat" report further down is the fourth,
  // hence its sequence number 4.
  ASSERT_EQ(sent_.size(), 3u);
  std::map<base::string_t, base::string_t> pairs;
  ASSERT_TRUE(read_payload_text(sent_.back().first.payload, pairs));
  consent_record_t record;
  ASSERT_TRUE(consent_from_text(pairs["consent"], record));
  EXPECT_EQ(record.user_key, key);
  EXPECT_EQ(record.value, 1u);
  EXPECT_EQ(sent_.back().first.category, 255);
  // Events carry the consent, count up from 1, and never the user's name.
  reporter_.report({3, 1}, "chat", "");
  EXPECT_EQ(sent_.back().second, 1u);
  EXPECT_EQ(sent_.front().first.sequence, 1);
  EXPECT_EQ(sent_.back().first.sequence, 4);
  // wire_ holds the bytes of every packet sent so far, so this covers the names and payloads of
  // all four events.
  EXPECT_EQ(wire_.find("alice"), std::string::npos);
}

TEST_F(usage_reporter_test, report_once_keys_and_their_collision) {
  init();
  // Removes the two events sent by init, leaving just the reported ones to compare.
  sent_.clear();
  reporter_.report_once_text({3, 1}, "lock", "");
  reporter_.report_once_text({3, 1}, "lock", "");
  // The key is the name, subcategory 1 and category 23, "ab123". The next call gives "ab1", 2 and
  // 3, the same string, so it counts as already reported.
  reporter_.report_once_text({23, 1}, "ab", "");
  reporter_.report_once_text({3, 2}, "ab1", "");  // also "ab123"
  EXPECT_EQ(names(), (std::vector<std::string>{"lock", "ab"}));
  EXPECT_STREQ(usage_reporter_t::once_key({3, 1}, "lock").c_str(), "lock13");
}

TEST_F(usage_reporter_test, a_disabled_reporter_is_silent) {
  // Written and reopened before init, because that is when the reporter reads the feature switch.
  write_layer("user.conf", "tq.features.telemetry=false\n");
  open_provider();
  init();
  EXPECT_FALSE(reporter_.enabled());
  // The 0 here means disabled, not a previous choice; the consent() check after it shows that the
  // 1 was not taken.
  EXPECT_EQ(reporter_.set_consent(1), 0u);
  EXPECT_EQ(reporter_.consent(), 0u);
  reporter_.report({3, 1}, "chat", "");
  EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace app
