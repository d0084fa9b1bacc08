/*
 * Drives a telemetry object over a link that records requests instead of sending them, with
 * settings read from files and a clock the tests move by hand. A test starts the telemetry,
 * submits events as a client process would, and checks the recorded requests, the queue or the
 * stored settings. Nothing answers by itself: the object stays unconfigured, and a batch or
 * consent request unacknowledged, until the test passes a reply to on_reply(). Where the content
 * of a partly filled batch matters, logoff() pushes it out so that its events can be read back.
 */
#include "app/telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/telemetry/consent_text.h"
#include "app/telemetry/telemetry_test_util.h"
#include "app/telemetry/usage_payload.h"
#include "base/wire/data_reader.h"
#include "base/wire/wire.h"
#include "base/wire/wire_test_util.h"

namespace app {
namespace {

using packet_ref = base::auto_acquire_t<telemetry_packet_t>;

// Holds on to each request in the order of posting, so tests can check both the sequence and the
// content after the telemetry has moved on.
struct recording_link_t : i_telemetry_link_t {
  void post(const packet_ref& request) override { posted.push_back(request); }
  std::vector<packet_ref> of_kind(std::uint8_t kind) const {
    std::vector<packet_ref> out;
    for (const packet_ref& p : posted)
      if (p->kind == kind) out.push_back(p);
    return out;
  }
  std::vector<packet_ref> posted;
};

// The events of a batch (a raw-payload request), in order.
std::vector<usage_event_t> events_of(const telemetry_packet_t& batch) {
  std::vector<usage_event_t> events;
  base::prot::data_reader_be_t reader(batch.payload.data(), batch.payload.size());
  // The payload is events back to back with no count in front, so reading goes on until the bytes
  // run out. An event cut short marks the reader as failed; it is left out and the loop ends.
  while (reader.remaining() > 0 && !reader.failed()) {
    usage_event_t event;
    base::prot::read_fields_of(event, reader);
    if (!reader.failed()) events.push_back(event);
  }
  return events;
}

std::vector<std::string> names_of(const telemetry_packet_t& batch) {
  std::vector<std::string> names;
  for (const usage_event_t& event : events_of(batch)) names.push_back(event.name.c_str());
  return names;
}

// The default user key 7 is the one the fixture's settings hold a consent for. The consent value
// travels in the packet beside the event, not inside it. The event's client id is not set here, so
// the 5 that the first test reads back is the telemetry's doing.
usage_event_packet_t event(std::uint8_t category, std::uint8_t subcategory, const char* name,
                           std::uint32_t consent, std::uint16_t user_key = 7,
                           const base::string_t& payload = "{}") {
  usage_event_ref_t e(new usage_event_t);
  e->time = 1000;
  e->user_key = user_key;
  e->instance = 3;
  e->category = category;
  e->subcategory = subcategory;
  e->name = name;
  e->payload = payload;
  return usage_event_packet_t(e, consent);
}

// The record is client id, user key, time and value. The client id goes out as 0 and the telemetry
// puts in its own: consent_update(9, 3, 44) ends up stored as "5,9,44,3;".
usage_event_packet_t consent_update(std::uint16_t user_key, std::uint32_t value,
                                    std::uint64_t time = 5) {
  usage_payload_t payload;
  payload.add("consent", consent_to_text({0, user_key, time, value}));
  return event(255, 0, "consent_update", value, user_key, payload.to_text());
}

// A reply is built from a reader, so a minimal one is parsed from bytes, starting after the type
// byte 0x41. The entries are then put straight into the items and do not pass through the wire
// format.
telemetry_reply_packet_t configuration(std::vector<telemetry_filter_t> entries) {
  const auto bytes = base::test::hex("41 00 00000000 01 03 00 00000000 0000");
  base::prot::data_reader_be_t reader(bytes.data() + 1,
                                      static_cast<std::uint32_t>(bytes.size() - 1));
  telemetry_reply_packet_t reply(reader);
  reply.items = std::move(entries);
  return reply;
}

// Borrows the parsed configuration reply and changes only its kind; the tests use 4 to acknowledge
// a batch and 6 to acknowledge consents.
telemetry_reply_packet_t reply_of_kind(std::uint8_t kind) {
  telemetry_reply_packet_t reply = configuration({});
  reply.kind = kind;
  return reply;
}

class telemetry_test : public test::telemetry_settings_t {
 protected:
  // A machine with client id 5 whose user 7 consented earlier.
  void SetUp() override {
    // Both files are written before the base SetUp(), which opens the provider over them. A test
    // that rewrites one has to call open_provider() before it starts a telemetry. The two ids are
    // equal, so start() sees no change of client id and keeps the consent.
    write_layer("service.conf", "tq.tqnet.id=5\ntq.telemetry.last_cid=5\n");
    write_layer("system.conf",
                "tq.telemetry.active_consents=5,7,1,1;\ntq.telemetry.unacked_consents=5,7,1,1;\n");
    telemetry_settings_t::SetUp();
  }
  void start() { telemetry_.start(&link_, provider_.get()); }

  // Microseconds: ten seconds at the start, so adding 500000 moves the clock by half a second.
  // This and the link are declared before the telemetry that uses them, and so are destroyed after
  // it.
  std::uint64_t now_ = 10000000;
  recording_link_t link_;
  telemetry_t telemetry_{[this] { return now_; }};
};

TEST_F(telemetry_test, the_first_event_says_hello_sends_consents_and_logs_in) {
  start();
  EXPECT_EQ(telemetry_.state(), telemetry_t::state_started);
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  ASSERT_GE(link_.posted.size(), 2u);
  EXPECT_EQ(link_.posted[0]->kind, telemetry_packet_t::kind_login);
  EXPECT_EQ(link_.posted[0]->login_value, 1u);  // the highest active consent
  ASSERT_EQ(link_.posted[1]->kind, telemetry_packet_t::kind_consents);
  ASSERT_EQ(link_.posted[1]->consents.size(), 1u);
  EXPECT_EQ(link_.posted[1]->consents[0].user_key, 7);
  EXPECT_EQ(telemetry_.state(), telemetry_t::state_hello_sent);
  // The event that set off the hello is queued ahead of "login", which is why "chat" comes first
  // in the batch below.
  EXPECT_EQ(telemetry_.queued(), 2u);  // the event and "login", once each

  // Configured: the queue replays into the batch; the logoff flushes it.
  telemetry_.on_reply(configuration({{telemetry_filter_t::kind_category, 3, 0, 1, 0}}));
  EXPECT_EQ(telemetry_.state(), telemetry_t::state_configured);
  EXPECT_TRUE(telemetry_.server_enabled_sending());
  telemetry_.logoff();
  const auto batches = link_.of_kind(telemetry_packet_t::kind_raw);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(names_of(*batches[0]), (std::vector<std::string>{"chat", "login", "logoff"}));
  for (const usage_event_t& e : events_of(*batches[0])) EXPECT_EQ(e.client_id, 5u);
  // The last event is "logoff"; its payload reports the sending flag that the configuration has
  // just turned on.
  EXPECT_EQ(events_of(*batches[0]).back().payload, "{\n\"server_enabled_sending\":\"true\"\n}");
}

TEST_F(telemetry_test, filters_and_masks_decide_what_reaches_the_batch) {
  start();
  // Gets the hello out, so the configuration has a request to follow and the rows below meet the
  // filters directly instead of waiting in the queue.
  telemetry_.submit_packet(event(255, 9, "warm-up", 1), 1000);
  // Category 3 is named twice, first with level 1 and at the end with level 0. "chat" still gets
  // through, so the first entry for a category is the one that counts.
  telemetry_.on_reply(configuration({{telemetry_filter_t::kind_category, 3, 0, 1, 0},
                                     {telemetry_filter_t::kind_subcategory, 3, 2, 0, 0},
                                     {telemetry_filter_t::kind_category, 4, 0, 1, 2},
                                     {telemetry_filter_t::kind_category, 255, 0, 0, 0},
                                     {telemetry_filter_t::kind_category, 3, 0, 0, 0}}));
  const struct {
    std::uint8_t category, subcategory;
    const char* name;
    std::uint32_t consent;
  } rows[] = {
      {3, 1, "chat", 1},           // category entry lets it through
      {3, 2, "install_panel", 1},  // pair entry with level 0 drops it
      {4, 2, "masked", 1},         // mask 2 needs a consent bit the value lacks
      {4, 2, "Frontend", 3},       // consent 3 has it
      {9, 1, "unnamed", 1},        // neither named by the server
      {255, 0, "control", 1},      // the built-in entry wins over the server's
  };
  // The mask is tested against the consent in the packet, not the stored one: 1 & 2 is 0 and drops
  // "masked", while 3 & 2 is 2 and passes "Frontend".
  for (const auto& row : rows)
    telemetry_.submit_packet(event(row.category, row.subcategory, row.name, row.consent), 1000);
  telemetry_.logoff();
  const auto batches = link_.of_kind(telemetry_packet_t::kind_raw);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(names_of(*batches[0]), (std::vector<std::string>{"warm-up", "login", "chat", "Frontend",
                                                             "control", "logoff"}));
}

TEST_F(telemetry_test, an_empty_configuration_sends_only_control_events) {
  start();
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  // An empty list is still a configuration: the queued "chat" is filtered out on replay, and "chat
  // again" on arrival.
  telemetry_.on_reply(configuration({}));
  EXPECT_FALSE(telemetry_.server_enabled_sending());
  telemetry_.submit_packet(event(3, 1, "chat again", 1), 1000);
  telemetry_.logoff();
  const auto batches = link_.of_kind(telemetry_packet_t::kind_raw);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(names_of(*batches[0]), (std::vector<std::string>{"login", "logoff"}));
}

TEST_F(telemetry_test, the_queue_keeps_the_newest_250) {
  start();
  for (int i = 0; i < 260; ++i)
    telemetry_.submit_packet(event(3, 1, base::string_t::format("e%d", i).c_str(), 1), 1000);
  // 260 events and one "login" make 261 entries, so the 11 oldest have to go.
  EXPECT_EQ(telemetry_.queued(), telemetry_t::queue_limit);
  telemetry_.on_reply(configuration({{telemetry_filter_t::kind_category, 3, 0, 1, 0}}));
  telemetry_.logoff();
  const auto names = names_of(*link_.of_kind(telemetry_packet_t::kind_raw).at(0));
  ASSERT_EQ(names.size(), 251u);    // 250 replayed and the logoff
  EXPECT_EQ(names.front(), "e10");  // e0, "login" and e1..e9 were pushed out
}

TEST_F(telemetry_test, a_full_batch_goes_out_and_waits_for_its_acknowledgement) {
  start();
  telemetry_.submit_packet(event(3, 1, "first", 1), 1000);
  telemetry_.on_reply(configuration({{telemetry_filter_t::kind_category, 3, 0, 1, 0}}));
  const base::string_t big(std::string(30000, 'x').c_str());
  // The limit is 65280 bytes. "first", "login" and two payloads of 30000 stay below it; a third
  // would bring the batch past 90000.
  for (int i = 0; i < 3; ++i) telemetry_.submit_packet(event(3, 1, "big", 1, 7, big), 1000);
  // The third did not fit: the first batch left, the third waits behind it.
  ASSERT_EQ(link_.of_kind(telemetry_packet_t::kind_raw).size(), 1u);
  EXPECT_EQ(telemetry_.queued(), 0u);
  telemetry_.submit_packet(event(3, 1, "big", 1, 7, big), 1000);  // fits beside the third
  EXPECT_EQ(telemetry_.queued(), 0u);
  telemetry_.submit_packet(event(3, 1, "big", 1, 7, big), 1000);
  EXPECT_EQ(telemetry_.queued(), 1u);  // full while one is in flight: queued, not sent
  EXPECT_EQ(link_.of_kind(telemetry_packet_t::kind_raw).size(), 1u);
  // The waiting batch already holds two big events and has no room for the queued one. The queue
  // can empty only because the acknowledgement lets that batch go.
  telemetry_.on_reply(reply_of_kind(4));
  EXPECT_EQ(telemetry_.queued(), 0u);
  // An event larger than any batch is dropped, not sent.
  const base::string_t huge(std::string(70000, 'y').c_str());
  const std::uint32_t before = telemetry_.batch_bytes();
  telemetry_.submit_packet(event(3, 1, "huge", 1, 7, huge), 1000);
  // Unchanged size shows that the oversized event was not added and did not push out the batch
  // that was being filled.
  EXPECT_EQ(telemetry_.batch_bytes(), before);
}

TEST_F(telemetry_test, consents_go_at_most_100_a_request_and_a_second_apart) {
  std::string unacked;
  for (int i = 0; i < 150; ++i) unacked += "5," + std::to_string(100 + i) + ",1,1;";
  // This replaces the whole file, so the active consent is written again; without it no consent
  // would be active. The 150 unacknowledged records have user keys 100 to 249.
  write_layer("system.conf",
              "tq.telemetry.active_consents=5,7,1,1;\n"
              "tq.telemetry.unacked_consents=" +
                  unacked + "\n");
  open_provider();
  start();
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  auto sent = link_.of_kind(telemetry_packet_t::kind_consents);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->consents.size(), 100u);
  EXPECT_EQ(sent[0]->consents.front().user_key, 100);
  // A change within the second waits; after it, the oldest 100 again.
  now_ += 500000;
  // Only half a second has passed since the first request. The record for key 8 is stored but not
  // sent.
  telemetry_.submit_packet(consent_update(8, 1), 1000);
  EXPECT_EQ(link_.of_kind(telemetry_packet_t::kind_consents).size(), 1u);
  // Now 1.1 seconds after the first request. Since nothing was acknowledged, keys 100 to 199 go
  // again and the newer records stay behind them.
  now_ += 600000;
  telemetry_.submit_packet(consent_update(9, 1), 1000);
  sent = link_.of_kind(telemetry_packet_t::kind_consents);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]->consents.front().user_key, 100);
  // The acknowledgement removes them and lifts the wait.
  telemetry_reply_packet_t ack = reply_of_kind(6);
  // An acknowledgement lists the records it covers: 152 were waiting, and taking these 100 away
  // leaves 52.
  ack.records = sent[1]->consents;
  telemetry_.on_reply(ack);
  EXPECT_EQ(telemetry_.consents()->unacked().size(), 52u);  // 50 old, 8 and 9
  // The clock has not moved since the second request, so it is the acknowledgement, not the time,
  // that allows the third.
  telemetry_.submit_packet(consent_update(10, 1), 1000);
  EXPECT_EQ(link_.of_kind(telemetry_packet_t::kind_consents).size(), 3u);
}

TEST_F(telemetry_test, a_withdrawal_disables_telemetry_and_stops_that_users_events) {
  start();
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  telemetry_.on_reply(configuration({{telemetry_filter_t::kind_category, 3, 0, 1, 0}}));
  const std::size_t before = link_.posted.size();
  // The update carries time 5 where the stored record has 1; a new time with the same value does
  // not count as a change.
  telemetry_.submit_packet(consent_update(7, 1), 1000);  // the same value: nothing
  EXPECT_EQ(link_.posted.size(), before);
  now_ += 2000000;
  telemetry_.submit_packet(consent_update(7, 0), 1000);
  EXPECT_FALSE(telemetry_.consents()->has_active());
  const auto raw = link_.of_kind(telemetry_packet_t::kind_raw);
  ASSERT_EQ(raw.size(), 1u);
  // "chat" and "login" had passed the filter but had not been sent. They are missing here: after
  // the withdrawal only the notice of it goes out.
  EXPECT_EQ(names_of(*raw[0]), (std::vector<std::string>{"telemetry_disabled"}));
  // The withdrawal is itself a record with value 0, kept until the relay acknowledges it.
  EXPECT_EQ(telemetry_.consents()->unacked().back().value, 0u);
  // Nothing more goes out for events of that user.
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  telemetry_.logoff();
  EXPECT_EQ(telemetry_.batch_bytes(), 0u);
  EXPECT_EQ(link_.of_kind(telemetry_packet_t::kind_raw).size(), 1u);
}

TEST_F(telemetry_test, a_user_key_belongs_to_the_uid_that_used_it_first) {
  start();
  // This first event ties user key 7 to uid 1000.
  telemetry_.submit_packet(event(3, 1, "chat", 1), 1000);
  telemetry_.submit_packet(consent_update(7, 0), 2000);  // another user's process
  EXPECT_TRUE(telemetry_.consents()->has_active());
  // The same update as the refused one, now from the owner, so the uid alone made the difference.
  telemetry_.submit_packet(consent_update(7, 0), 1000);
  EXPECT_FALSE(telemetry_.consents()->has_active());
}

TEST_F(telemetry_test, an_unreadable_consent_update_is_a_withdrawal) {
  start();
  // The packet's own consent value is 1, yet it is not used in place of the text that cannot be
  // read.
  telemetry_.submit_packet(event(255, 0, "consent_update", 1, 7, "no braces"), 1000);
  EXPECT_FALSE(telemetry_.consents()->has_active());
}

TEST_F(telemetry_test, the_consent_store_survives_a_restart_and_a_new_client_id_clears_it) {
  start();
  telemetry_.submit_packet(consent_update(9, 3, 44), 1000);
  EXPECT_EQ(setting("tq.telemetry.active_consents"), "5,7,1,1;5,9,44,3;");
  EXPECT_EQ(setting("tq.telemetry.unacked_consents"), "5,7,1,1;5,9,44,3;");
  {
    // Stands for a restart: a new provider reads the files the first telemetry wrote. The client
    // id is the same, so both consents are kept and no reset event is queued.
    open_provider();
    telemetry_t again([this] { return now_; });
    again.start(&link_, provider_.get());
    EXPECT_EQ(again.consents()->active().size(), 2u);
    EXPECT_EQ(again.queued(), 0u);
  }
  // Another client id: "CID reset" waits in the queue and the store is emptied.
  write_layer("service.conf", "tq.tqnet.id=6\ntq.telemetry.last_cid=5\n");
  open_provider();
  telemetry_t moved([this] { return now_; });
  moved.start(&link_, provider_.get());
  EXPECT_EQ(moved.queued(), 1u);
  EXPECT_FALSE(moved.consents()->has_active());
  // The new id is stored at once, so a further start under id 6 finds the two equal and does not
  // reset again.
  EXPECT_EQ(setting("tq.telemetry.last_cid"), "6");
  EXPECT_EQ(setting("tq.telemetry.active_consents"), "");
}

TEST_F(telemetry_test, a_first_start_stores_the_client_id_without_a_reset_event) {
  // A last id of 0 means that none was stored yet. The current id is saved without a "CID reset",
  // but consents already in the settings are still dropped, even those recorded under the same id
  // 5.
  write_layer("service.conf", "tq.tqnet.id=5\ntq.telemetry.last_cid=0\n");
  open_provider();
  start();
  EXPECT_EQ(telemetry_.queued(), 0u);
  EXPECT_EQ(setting("tq.telemetry.last_cid"), "5");
  EXPECT_FALSE(telemetry_.consents()->has_active());
}

}  // namespace
}  // namespace app
