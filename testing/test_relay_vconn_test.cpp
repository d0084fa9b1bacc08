// Virtual connections through the test relay, driven by raw clients of
// the test's own: golden bytes of the forwarded packets, then open, data
// both ways, keep-alive and control consumed, close and dropped links,
// the scripted steps and a peer at a second instance.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/wire/wire_test_util.h"
#include "testing/raw_relay_client.h"
#include "testing/relay_notices.h"
#include "testing/test_relay.h"
#include "testing/vconn_packets.h"

namespace testing {
namespace {

using base::test::hex;
using std::chrono::milliseconds;

constexpr milliseconds wait{5000};

TEST(vconn_packets, golden_bytes) {
  endpoint_lists_t lists;
  lists.v4.push_back({2, 0x7f000001, 0x1234});
  endpoint6_t six;
  six.kind = 1;
  six.address[15] = 1;
  six.port = 0x0102;
  lists.v6.push_back(six);
  const bytes_t v6 = hex("00000001 01 00000000000000000000000000000001 0102");

  open_request_t request;
  request.request_id = 5;
  request.flags = 0x21;
  request.target = 1001;
  request.number = 10;
  request.endpoints = lists;
  bytes_t expected = hex("08 00 00000005 21 000003e9 000a 00000001 02 7f000001 1234");
  expected.insert(expected.end(), v6.begin(), v6.end());
  EXPECT_EQ(open_request_packet(request), expected);
  const open_request_t back = parse_open_request(expected);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.target, 1001u);
  EXPECT_EQ(back.endpoints, lists);
  // No IPv6 group: understood.
  EXPECT_TRUE(parse_open_request(hex("08 00 00000005 00 000003e9 000a 00000000")).ok);
  EXPECT_FALSE(parse_open_request(hex("08 00 00000005 00 000003e9 000a 00000002 02")).ok);

  offer_t offer;
  offer.request_id = 1;
  offer.flags = 0x19;
  offer.caller = 1000;
  offer.number = 10;
  offer.value = 7;
  offer.feature_word = 0x100;
  offer.endpoints.v4 = lists.v4;
  EXPECT_EQ(offer_packet(offer), hex("0a 00 00000001 19 000003e8 000a 00000001 02 7f000001 1234"
                                     " 0000000000000007 0000000000000100 00000000"));
  offer.flags = 0x01;
  EXPECT_EQ(offer_packet(offer),
            hex("0a 00 00000001 01 000003e8 000a 00000001 02 7f000001 1234 00000000"));
  EXPECT_EQ(parse_offer(offer_packet(offer)).endpoints, offer.endpoints);

  accept_answer_t answer;
  answer.request_id = 1;
  answer.code = 1;
  answer.number = 20;
  EXPECT_EQ(accept_answer_packet(answer), hex("0b 00 00000001 01 0014 00000000 00000000"));
  answer.code = 25;
  EXPECT_EQ(accept_answer_packet(answer), hex("0b 00 00000001 19"));
  EXPECT_TRUE(parse_accept_answer(hex("0b 00 00000001 01 0014 00000000")).ok);

  open_reply_t reply;
  reply.request_id = 5;
  reply.code = 1;
  reply.number = 20;
  reply.flags = 0x09;
  reply.value = 3;
  EXPECT_EQ(open_reply_packet(reply),
            hex("09 00 00000005 01 0014 00000000 00000009 0000000000000003 00000000"));
  reply.code = 34;
  EXPECT_EQ(open_reply_packet(reply), hex("09 00 00000005 22"));
  // A reply that stops after the IPv4 group leaves the flags 0.
  const open_reply_t short_reply = parse_open_reply(hex("09 00 00000005 01 0014 00000000"));
  EXPECT_TRUE(short_reply.ok);
  EXPECT_EQ(short_reply.flags, 0u);

  EXPECT_EQ(close_packet(10), hex("0d 00 000a"));
  EXPECT_EQ(closed_packet(20, 25), hex("0e 00 0014 19"));
  EXPECT_EQ(keepalive_packet(10), hex("29 00 000a 0000"));
  EXPECT_EQ(control_packet(3, {true, 10, 0x0C, 0x55}), hex("0f 00 000a 000c 0055"));
  EXPECT_EQ(control_packet(3, {true, 10, 0x02, 0x55}), hex("0f 00 000a 0002"));
  EXPECT_EQ(control_packet(2, {true, 10, 0x0D, 0x55}), hex("0f 00 000a 0001"));
  EXPECT_EQ(parse_control(3, hex("0f 00 000a 000c 0055")).value, 0x55);
  EXPECT_FALSE(parse_control(2, hex("0f 00 000a 000c 0055")).ok);
  std::uint16_t number = 0;
  std::uint8_t code = 0;
  EXPECT_TRUE(parse_number_packet(hex("0e 00 0014 10"), 0x0E, number, &code));
  EXPECT_EQ(number, 20);
  EXPECT_EQ(code, 16);
  EXPECT_FALSE(parse_number_packet(hex("29 00 000a 0001"), 0x29, number));
  // A count far beyond the input is refused before anything is read.
  EXPECT_FALSE(parse_open_request(hex("08 00 00000005 00 000003e9 000a ffffffff")).ok);

  EXPECT_EQ(hello_reply_packet(3, 0x81), hex("01 00 0003 0001 0000 0000 0000 0081"));
  EXPECT_EQ(lookup_packet(2, 1001), hex("06 01 00000002 01 000003e9 00000000"));
}

// Two raw clients registered at one relay.
struct pair_fixture_t : ::testing::Test {
  test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  raw_relay_client_t a, b;
  accept_spec_t a_accept, b_accept;

  void SetUp() override {
    ASSERT_TRUE(relay.running());
    register_at(a, "r1", a_accept);
    register_at(b, "r1", b_accept);
  }
  void register_at(raw_relay_client_t& client, const std::string& instance, accept_spec_t& accept,
                   std::uint16_t flags = 0x81) {
    ASSERT_TRUE(client.connect(relay.address(instance), relay.port(instance), relay.ca_pem()));
    ASSERT_TRUE(client.hello(flags, accept));
  }
  // A opens to B (number 10); B accepts (number 20). The 0x0A B received.
  offer_t open(std::uint8_t flags = 0, std::uint16_t a_number = 10, std::uint16_t b_number = 20,
               std::uint32_t request_id = 5) {
    open_request_t request;
    request.request_id = request_id;
    request.flags = flags;
    request.target = b_accept.client_id;
    request.number = a_number;
    EXPECT_TRUE(a.send_packet(open_request_packet(request)));
    bytes_t packet;
    EXPECT_TRUE(b.read_packet(0x0A, packet, wait));
    const offer_t offer = parse_offer(packet);
    EXPECT_TRUE(offer.ok);
    accept_answer_t answer;
    answer.request_id = offer.request_id;
    answer.code = 1;
    answer.number = b_number;
    EXPECT_TRUE(b.send_packet(accept_answer_packet(answer)));
    EXPECT_TRUE(a.read_packet(0x09, packet, wait));
    const open_reply_t reply = parse_open_reply(packet);
    EXPECT_EQ(reply.request_id, request_id);
    EXPECT_EQ(reply.code, 1);
    EXPECT_EQ(reply.number, b_number);
    return offer;
  }
  open_reply_t open_failing(std::uint32_t target, raw_relay_client_t& from) {
    open_request_t request;
    request.request_id = 9;
    request.target = target;
    request.number = 11;
    EXPECT_TRUE(from.send_packet(open_request_packet(request)));
    bytes_t packet;
    EXPECT_TRUE(from.read_packet(0x09, packet, wait));
    return parse_open_reply(packet);
  }
};

TEST_F(pair_fixture_t, opens_forwards_both_ways_and_closes) {
  // The punch candidates pass unchanged, the flags too; the attachment of
  // the 0x08 is recorded and not forwarded.
  open_request_t request;
  request.request_id = 5;
  request.flags = 0x21;
  request.target = b_accept.client_id;
  request.number = 10;
  request.endpoints.v4.push_back({2, 0x7f000001, a.local_port()});
  request.endpoints.v4.push_back({1, 0x7f000001, 27070});
  ASSERT_TRUE(a.send_packet(open_request_packet(request), hex("c0ffee")));
  bytes_t packet;
  ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
  const offer_t offer = parse_offer(packet);
  ASSERT_TRUE(offer.ok);
  EXPECT_NE(offer.request_id, 0u);
  EXPECT_EQ(offer.flags, 0x21);
  EXPECT_EQ(offer.caller, a_accept.client_id);
  EXPECT_EQ(offer.number, 10);
  EXPECT_EQ(offer.endpoints, request.endpoints);
  accept_answer_t answer;
  answer.request_id = offer.request_id;
  answer.code = 1;
  answer.number = 20;
  answer.endpoints.v4.push_back({2, 0x7f000001, b.local_port()});
  ASSERT_TRUE(b.send_packet(accept_answer_packet(answer)));
  ASSERT_TRUE(a.read_packet(0x09, packet, wait));
  const open_reply_t reply = parse_open_reply(packet);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.request_id, 5u);
  EXPECT_EQ(reply.number, 20);
  EXPECT_EQ(reply.flags, 0x21u);
  EXPECT_EQ(reply.endpoints, answer.endpoints);
  bool attachment_recorded = false;
  for (const frame_record_t& frame : relay.frames())
    attachment_recorded |= frame.type == 0x08 && frame.attachment == hex("c0ffee");
  EXPECT_TRUE(attachment_recorded);
  ASSERT_EQ(relay.vconns().size(), 1u);
  EXPECT_TRUE(relay.vconns()[0].open);

  // Keep-alive and control are consumed; data passes with the tag of the
  // receiving end, payload untouched.
  ASSERT_TRUE(a.send_packet(keepalive_packet(10)));
  ASSERT_TRUE(a.send_packet(control_packet(3, {true, 10, 6, 1})));
  ASSERT_TRUE(a.send_payload(tagged(10, hex("00 6869"))));
  ASSERT_TRUE(a.send_payload(tagged(99, hex("00 ff"))));  // unknown: dropped
  bytes_t payload;
  ASSERT_TRUE(b.read_payload(payload, wait));
  EXPECT_EQ(payload, tagged(20, hex("00 6869")));
  ASSERT_TRUE(b.send_payload(tagged(20, hex("01"))));
  ASSERT_TRUE(a.read_payload(payload, wait));
  EXPECT_EQ(payload, tagged(10, hex("01")));

  // Data frames recorded both ways; with recording cut, only their start.
  auto data_frames = [&](const std::vector<frame_record_t>& list) {
    std::size_t n = 0;
    for (const frame_record_t& f : list) n += f.tag != 0;
    return n;
  };
  // Frames are recorded by the links' threads, a moment after they arrive.
  for (int i = 0; i < 400 && data_frames(relay.frames()) < 3; ++i)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(data_frames(relay.frames()), 3u);
  // A sent frame is recorded just after its write: allow a moment.
  for (int i = 0; i < 100 && data_frames(relay.sent_frames()) < 2; ++i)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(data_frames(relay.sent_frames()), 2u);
  relay.set_data_recording(true, 3);
  ASSERT_TRUE(a.send_payload(tagged(10, hex("00 6869"))));
  ASSERT_TRUE(b.read_payload(payload, wait));
  EXPECT_EQ(payload, tagged(20, hex("00 6869")));
  for (int i = 0; i < 400 && data_frames(relay.frames()) < 4; ++i)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(relay.frames().back().raw, hex("000a 00"));
  relay.set_data_recording(false);
  ASSERT_TRUE(a.send_payload(tagged(10, hex("00 6869"))));
  ASSERT_TRUE(b.read_payload(payload, wait));
  EXPECT_EQ(data_frames(relay.frames()), 4u);

  ASSERT_TRUE(a.send_packet(close_packet(10)));
  ASSERT_TRUE(b.read_packet(0x0E, packet, wait));
  EXPECT_EQ(packet, closed_packet(20, 25));
  EXPECT_TRUE(relay.vconns().empty());
  // After the close the tag leads nowhere.
  ASSERT_TRUE(b.send_payload(tagged(20, hex("00 01"))));
  EXPECT_FALSE(a.read_payload(payload, milliseconds(200)));
}

TEST_F(pair_fixture_t, an_outage_cuts_every_link_and_the_directory_outlives_it) {
  relay.set_down(true);
  EXPECT_TRUE(a.wait_closed(wait));
  EXPECT_TRUE(b.wait_closed(wait));
  // While down nobody gets through the hello.
  raw_relay_client_t refused(&a);
  accept_spec_t none;
  EXPECT_FALSE(refused.connect(relay.address("r1"), relay.port("r1"), relay.ca_pem()) &&
               refused.hello(0x81, none));

  relay.set_down(false);
  // Back with the same CA and port: A's certificate registers under A's old id.
  raw_relay_client_t again(&a);
  accept_spec_t accept;
  register_at(again, "r1", accept);
  EXPECT_EQ(accept.client_id, a_accept.client_id);
  bool a_online = false, b_online = true;
  for (const client_record_t& client : relay.clients()) {
    if (client.id == a_accept.client_id) a_online = client.online;
    if (client.id == b_accept.client_id) b_online = client.online;
  }
  EXPECT_TRUE(a_online);
  EXPECT_FALSE(b_online);
}

TEST_F(pair_fixture_t, a_counter_stream_arrives_whole_and_in_order) {
  open();
  relay.set_data_recording(false);
  constexpr int frames = 500;
  constexpr std::size_t chunk = 4000;
  std::thread writer([&] {
    std::uint32_t counter = 0;
    for (int i = 0; i < frames; ++i) {
      bytes_t data(chunk);
      for (auto& byte : data) byte = static_cast<std::uint8_t>(counter++ * 31);
      if (!a.send_payload(tagged(10, data))) return;
    }
  });
  std::uint32_t expected = 0;
  std::size_t bad = 0;
  int got = 0;
  bytes_t data;
  for (; got < frames && b.read_tagged(20, data, wait); ++got)
    for (std::uint8_t byte : data) bad += byte != static_cast<std::uint8_t>(expected++ * 31);
  writer.join();
  EXPECT_EQ(got, frames);
  EXPECT_EQ(expected, frames * chunk);
  EXPECT_EQ(bad, 0u);
}

TEST_F(pair_fixture_t, unreachable_callee_and_dropped_links) {
  EXPECT_EQ(open_failing(4242, a).code, 34);  // no such client

  // The opener's link drops: the callee hears code 16.
  open();
  a.close();
  bytes_t packet;
  ASSERT_TRUE(b.read_packet(0x0E, packet, wait));
  EXPECT_EQ(packet, closed_packet(20, 16));
  EXPECT_TRUE(relay.vconns().empty());

  // A reconnect from the same certificate keeps the id; the callee's link
  // dropping while an offer waits answers the opener with code 34.
  accept_spec_t again;
  register_at(a, "r1", again);
  EXPECT_EQ(again.client_id, a_accept.client_id);
  open_request_t request;
  request.request_id = 7;
  request.target = b_accept.client_id;
  request.number = 12;
  ASSERT_TRUE(a.send_packet(open_request_packet(request)));
  ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
  b.close();
  ASSERT_TRUE(a.read_packet(0x09, packet, wait));
  EXPECT_EQ(packet, hex("09 00 00000007 22"));
  // And B is offline now.
  EXPECT_EQ(open_failing(b_accept.client_id, a).code, 34);
}

TEST_F(pair_fixture_t, relay_closes_a_link_on_request) {
  open();
  std::uint32_t b_link = 0;
  for (const link_info_t& link : relay.links())
    if (link.fingerprint == b.fingerprint() && link.alive) b_link = link.id;
  ASSERT_NE(b_link, 0u);
  EXPECT_TRUE(relay.close_link(b_link));
  EXPECT_TRUE(b.wait_closed(wait));
  bytes_t packet;
  ASSERT_TRUE(a.read_packet(0x0E, packet, wait));
  EXPECT_EQ(packet, closed_packet(10, 16));
}

TEST_F(pair_fixture_t, callee_that_never_answers_times_out) {
  vconn_options_t options;
  options.offer_timeout = milliseconds(100);
  relay.set_vconn_options(options);
  open_request_t request;
  request.request_id = 3;
  request.target = b_accept.client_id;
  request.number = 10;
  ASSERT_TRUE(a.send_packet(open_request_packet(request)));
  bytes_t packet;
  ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
  const offer_t offer = parse_offer(packet);
  ASSERT_TRUE(a.read_packet(0x09, packet, wait));
  EXPECT_EQ(parse_open_reply(packet).code, 34);
  // A late accept finds nothing to answer.
  accept_answer_t late{true, offer.request_id, 1, 20, {}};
  ASSERT_TRUE(b.send_packet(accept_answer_packet(late)));
  EXPECT_FALSE(a.read_payload(packet, milliseconds(200)));
}

TEST_F(pair_fixture_t, options_shape_the_offer_and_the_reply) {
  vconn_options_t options;
  options.offer_flags_clear = 0x01;
  options.send_value = true;
  options.value = 0x1122334455667788;
  options.send_feature_word = true;
  options.feature_word = 0x40;
  relay.set_vconn_options(options);
  open_request_t request;
  request.request_id = 4;
  request.flags = 0x21;
  request.target = b_accept.client_id;
  request.number = 10;
  request.endpoints.v4.push_back({2, 0x7f000001, a.local_port()});
  ASSERT_TRUE(a.send_packet(open_request_packet(request)));
  bytes_t packet;
  ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
  const offer_t offer = parse_offer(packet);
  ASSERT_TRUE(offer.ok);
  EXPECT_EQ(offer.flags, 0x20 | 0x08 | 0x10);
  EXPECT_EQ(offer.value, options.value);
  EXPECT_EQ(offer.feature_word, 0x40u);
  ASSERT_TRUE(b.send_packet(accept_answer_packet({true, offer.request_id, 1, 20, {}})));
  ASSERT_TRUE(a.read_packet(0x09, packet, wait));
  const open_reply_t reply = parse_open_reply(packet);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.flags, 0x21u | 0x08 | 0x10);
  EXPECT_EQ(reply.value, options.value);
  EXPECT_EQ(reply.feature_word, 0x40u);
  EXPECT_TRUE(reply.endpoints.v4.empty());
}

TEST_F(pair_fixture_t, scripted_steps) {
  struct case_t {
    const char* name;
    vconn_step_t step;
    reply_script_t script;
    int opener_code;  // the 0x09 code A gets; 0: none within the wait
  };
  reply_script_t refusal;
  refusal.code = 23;
  reply_script_t stall;
  stall.kind = reply_script_t::stall;
  const case_t cases[] = {
      {"offer refused", vconn_step_t::offer, refusal, 23},
      {"offer stalled", vconn_step_t::offer, stall, 0},
      {"reply refused", vconn_step_t::open_reply, refusal, 23},
      {"reply stalled", vconn_step_t::open_reply, stall, 0},
  };
  std::uint32_t id = 100;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    relay.script_vconn(c.step, c.script);
    open_request_t request;
    request.request_id = ++id;
    request.target = b_accept.client_id;
    request.number = static_cast<std::uint16_t>(id);
    ASSERT_TRUE(a.send_packet(open_request_packet(request)));
    bytes_t packet;
    if (c.step == vconn_step_t::open_reply) {
      ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
      const offer_t offer = parse_offer(packet);
      ASSERT_TRUE(b.send_packet(accept_answer_packet({true, offer.request_id, 1, 20, {}})));
    }
    if (c.opener_code != 0) {
      ASSERT_TRUE(a.read_packet(0x09, packet, wait));
      EXPECT_EQ(parse_open_reply(packet).code, c.opener_code);
    } else {
      EXPECT_FALSE(a.read_packet(0x09, packet, milliseconds(200)));
    }
    relay.script_vconn(c.step, reply_script_t());
  }

  // Data can be held back, and the close notice can carry another code.
  open(0, 30, 40);
  relay.script_vconn(vconn_step_t::data, stall);
  ASSERT_TRUE(a.send_payload(tagged(30, hex("00 01"))));
  bytes_t payload;
  EXPECT_FALSE(b.read_tagged(40, payload, milliseconds(200)));
  relay.script_vconn(vconn_step_t::data, reply_script_t());
  reply_script_t code;
  code.code = 16;
  relay.script_vconn(vconn_step_t::close_notice, code);
  ASSERT_TRUE(b.send_packet(close_packet(40)));
  ASSERT_TRUE(a.read_packet(0x0E, payload, wait));
  EXPECT_EQ(payload, closed_packet(30, 16));

  // A scripted 0x08 answer replaces the forwarding.
  reply_script_t offline;
  offline.code = 34;
  relay.script_request(0x08, offline);
  EXPECT_EQ(open_failing(b_accept.client_id, a).code, 34);
}

TEST_F(pair_fixture_t, notices_reach_one_client) {
  const bytes_t notice = wake_devices_packet(1, 0, {{0x7f000001, device_id_t{}}});
  ASSERT_TRUE(relay.send_to_client(b_accept.client_id, notice));
  bytes_t packet;
  ASSERT_TRUE(b.read_packet(0x17, packet, wait));
  EXPECT_EQ(packet, notice);
  EXPECT_FALSE(a.read_packet(0x17, packet, std::chrono::milliseconds(100)));
  EXPECT_FALSE(relay.send_to_client(4242, notice));
  // A configuration request gets the configured sections.
  config_section_t section;
  section.entries.push_back({0, 0, "k", "v"});
  relay.set_network_config({section});
  ASSERT_TRUE(
      a.send_packet(wire_writer_t().u8(0x3C).u8(1).u32(8).u64(0).str("t").str("").u32(0).take()));
  ASSERT_TRUE(a.read_packet(0x3D, packet, wait));
  EXPECT_EQ(packet, config_packet(8, 1, {section}));
  EXPECT_TRUE(relay.wait_for_sent_frame(
      [&](const frame_record_t& f) { return f.type == 0x17 && !f.from_client; }, wait));
}

TEST_F(pair_fixture_t, peer_records_can_be_overridden) {
  const std::string wrong(40, 'a');
  relay.override_peer(b_accept.client_id, {true, 0x03, wrong});
  ASSERT_TRUE(a.send_packet(lookup_packet(2, b_accept.client_id)));
  bytes_t packet;
  ASSERT_TRUE(a.read_packet(0x07, packet, wait));
  wire_reader_t r(packet, 7);  // type, revision, id, code
  EXPECT_EQ(packet[6], 1);
  EXPECT_EQ(r.u32(), 0x03u);
  EXPECT_EQ(r.u32(), b_accept.client_id);
  r.str();
  EXPECT_EQ(r.buf(), bytes_t(20, 0xaa));
}

// B at r2, A at r1: one directory, a visiting link from A to r2.
TEST(test_relay_instances, peer_at_another_instance_through_a_visiting_link) {
  test_relay_t relay({{"r1", "127.0.0.1", 0}, {"r2", "127.0.0.2", 0}});
  ASSERT_TRUE(relay.running());
  EXPECT_EQ(relay.port("r2"), relay.port("r1"));
  raw_relay_client_t a, b;
  accept_spec_t a_accept, b_accept;
  ASSERT_TRUE(a.connect("127.0.0.1", relay.port("r1"), relay.ca_pem()));
  ASSERT_TRUE(a.hello(0x81, a_accept));
  ASSERT_TRUE(b.connect("127.0.0.2", relay.port("r2"), relay.ca_pem()));
  ASSERT_TRUE(b.hello(0x81, b_accept));
  EXPECT_EQ(b_accept.relay_name, "r2");

  // r1's record of B names r2.
  ASSERT_TRUE(a.send_packet(lookup_packet(2, b_accept.client_id)));
  bytes_t packet;
  ASSERT_TRUE(a.read_packet(0x07, packet, wait));
  wire_reader_t r(packet, 7);
  EXPECT_EQ(r.u32(), 0x01u);
  r.u32();
  r.str();
  EXPECT_EQ(r.buf().size(), 20u);
  EXPECT_EQ(r.raw(r.u8()), bytes_t({'r', '2'}));
  EXPECT_EQ(r.u8(), 1u);
  r.u32();
  EXPECT_EQ(r.raw(r.u8()), bytes_t({'1', '2', '7', '.', '0', '.', '0', '.', '2'}));
  // Opening at r1 fails: B is not there.
  open_request_t request;
  request.request_id = 1;
  request.target = b_accept.client_id;
  request.number = 10;
  ASSERT_TRUE(a.send_packet(open_request_packet(request)));
  ASSERT_TRUE(a.read_packet(0x09, packet, wait));
  EXPECT_EQ(parse_open_reply(packet).code, 34);

  // The visiting link: no id, r2's name and the visiting link's address;
  // A's record keeps r1 and its registration link's address.
  raw_relay_client_t visit(&a);
  ASSERT_TRUE(visit.connect("127.0.0.2", relay.port("r2"), relay.ca_pem()));
  accept_spec_t visit_accept;
  ASSERT_TRUE(visit.hello(0x80, visit_accept));
  EXPECT_EQ(visit_accept.flags, 0x0018);
  EXPECT_EQ(visit_accept.relay_name, "r2");
  EXPECT_EQ(visit_accept.port, visit.local_port());
  for (const client_record_t& client : relay.clients()) {
    if (client.id != a_accept.client_id) continue;
    EXPECT_EQ(client.instance, "r1");
    EXPECT_EQ(client.observed_port, a.local_port());
    EXPECT_TRUE(client.online);
  }

  request.request_id = 2;
  ASSERT_TRUE(visit.send_packet(open_request_packet(request)));
  ASSERT_TRUE(b.read_packet(0x0A, packet, wait));
  const offer_t offer = parse_offer(packet);
  EXPECT_EQ(offer.caller, a_accept.client_id);
  ASSERT_TRUE(b.send_packet(accept_answer_packet({true, offer.request_id, 1, 20, {}})));
  ASSERT_TRUE(visit.read_packet(0x09, packet, wait));
  EXPECT_EQ(parse_open_reply(packet).number, 20);
  ASSERT_TRUE(visit.send_payload(tagged(10, hex("00 41"))));
  bytes_t data;
  ASSERT_TRUE(b.read_tagged(20, data, wait));
  EXPECT_EQ(data, hex("00 41"));

  // r2 drops the visiting link: B's end is told, A stays registered at r1.
  std::uint32_t visiting = 0;
  for (const link_info_t& link : relay.links())
    if (link.instance == "r2" && !link.registering) visiting = link.id;
  ASSERT_TRUE(relay.close_link(visiting));
  EXPECT_TRUE(visit.wait_closed(wait));
  ASSERT_TRUE(b.read_packet(0x0E, packet, wait));
  EXPECT_EQ(packet, closed_packet(20, 16));
  for (const client_record_t& client : relay.clients())
    if (client.id == a_accept.client_id) {
      EXPECT_TRUE(client.online);
    }
}

}  // namespace
}  // namespace testing

namespace testing {
namespace {

TEST(test_relay_instances, destruction_closes_every_link) {
  auto relay =
      std::make_unique<test_relay_t>(std::vector<relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
  raw_relay_client_t registered, visiting;
  accept_spec_t accept;
  ASSERT_TRUE(registered.connect("127.0.0.1", relay->port("r1"), relay->ca_pem()));
  ASSERT_TRUE(registered.hello(0x81, accept));
  ASSERT_TRUE(visiting.connect("127.0.0.1", relay->port("r1"), relay->ca_pem()));
  ASSERT_TRUE(visiting.hello(0x80, accept));
  relay.reset();
  EXPECT_TRUE(registered.wait_closed(std::chrono::milliseconds(2000)));
  EXPECT_TRUE(visiting.wait_closed(std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace testing
