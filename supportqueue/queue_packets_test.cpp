/*
 * Pins the bytes of the support-queue packets: 0x79 and 0x7a between the service and its
 * frontends, 0x4b, 0x4c and 0x4d with the server. Packets are compared with written-out hex, read
 * back from it, or both. Numbers are big endian, and strings and lists start with a 32-bit count.
 * Other cases cover length cuts, truncated lists, failed replies and foreign revisions. A changed
 * field order or width in a packet shows up here as a byte difference.
 */
#include "supportqueue/server_packets.h"

#include <gtest/gtest.h>

#include <string>

#include "base/wire/packet_registry.h"
#include "protocol/service/session_queue_updates.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using base::test::hex;
using test::read_clean;

// An empty request record (status 255, the flag byte apart).
#define EMPTY_REQUEST                                                               \
  "00000000 0000000000000000 ff 0000000000000000 0000000000000000 0000000000000000" \
  "00000000 00000000 00000000 00000000 00000000 00000000 00000000"                  \
  "0000000000000000 00000000 0000000000000000 00000000"                             \
  "0000000000000000 0000000000000000 0000000000000000 0000000000000000"             \
  "00000000 00000000 00"

// Gives two lower-case digits per byte. The loop variable is unsigned, so a byte from 0x80 up does
// not become a negative index: 0xff gives "ff".
std::string hex_text(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(session_queue_update_packet, kinds_and_bodies) {
  // Kinds without a body, 12 among them, are the kind byte alone.
  for (std::uint32_t kind : {0u, 1u, 12u}) {
    session_queue_update_packet_t bare(kind);
    // The count-and-character constructor keeps a zero byte, so kind 0 gives "7a 00" and not an
    // empty body.
    const std::string wire = "7a " + hex_text(std::string(1, static_cast<char>(kind)));
    EXPECT_WIRE(bare, wire);
  }
  session_queue_update_packet_t added(session_queue_update_packet_t::queues_added);
  // An entry is a 64-bit id, one byte, a 64-bit number and a counted text: {9, 2, 3, "x"} ends in
  // 00000001 78.
  added.refs = {{7, 1, 0, ""}, {9, 2, 3, "x"}};
  EXPECT_WIRE(added,
              "7a 02 00000002 0000000000000007 01 0000000000000000 00000000"
              "0000000000000009 02 0000000000000003 00000001 78");
  session_queue_update_packet_t removed(session_queue_update_packet_t::requests_removed);
  removed.ids = {"r1"};
  EXPECT_WIRE(removed, "7a 05 00000001 00000002 7231");
  session_queue_update_packet_t dropped(session_queue_update_packet_t::queues_dropped);
  // Queue ids are plain 64-bit numbers after the list count, while request ids carry a length of
  // their own.
  dropped.queueIds = {5};
  EXPECT_WIRE(dropped, "7a 07 00000001 0000000000000005");
  session_queue_update_packet_t taken(session_queue_update_packet_t::taken_removed);
  taken.ids = {"a", "b"};
  EXPECT_WIRE(taken, "7a 09 00000002 00000001 61 00000001 62");
  session_queue_update_packet_t changed(session_queue_update_packet_t::requests_changed);
  changed.requests = {session_request_t()};
  EXPECT_WIRE(changed, "7a 04 00000001 " EMPTY_REQUEST);
}

TEST(session_queue_update_packet, names_cut_at_256_bytes) {
  const std::string exact(256, 'n');
  const std::string longer(300, 'm');
  session_queue_update_packet_t names(session_queue_update_packet_t::names_changed);
  // The first name sits exactly on the limit and passes whole; the second has 300 bytes and comes
  // back as its first 256. Writing and reading are tested together, so this does not tell which
  // side cuts.
  names.names = {{1, exact.c_str()}, {2, longer.c_str()}};
  auto back = base::test::read_as<session_queue_update_packet_t>(base::test::wire_of(names));
  ASSERT_FALSE(back.failed);
  ASSERT_EQ(back.packet->names.size(), 2u);
  EXPECT_EQ(std::string(back.packet->names[0].name.c_str()), exact);
  EXPECT_EQ(std::string(back.packet->names[1].name.c_str()), longer.substr(0, 256));
  EXPECT_EQ(back.packet->names[1].queueId, 2u);
}

TEST(session_queue_update_packet, truncated_list_stays_empty) {
  // Count 3, two ids present.
  auto back = base::test::read_as<session_queue_update_packet_t>(
      hex("7a 05 00000003 00000001 61 00000001 62"));
  EXPECT_TRUE(back.failed);
  // Two whole ids were there to read before the bytes ran out, yet none of them may show: a list
  // is taken completely or not at all.
  EXPECT_TRUE(back.packet->ids.empty());
  // A count far beyond the bytes fails before anything is allocated.
  auto huge = base::test::read_as<session_queue_update_packet_t>(hex("7a 04 ffffffff 00"));
  EXPECT_TRUE(huge.failed);
  EXPECT_TRUE(huge.packet->requests.empty());
}

TEST(session_queue_request_record, server_flag_reads_any_non_zero_byte) {
  std::string wire = "7a 04 00000001 " EMPTY_REQUEST;
  // The flag is the record's last byte, so changing the last digit turns 00 into 02.
  wire.back() = '2';
  auto back = read_clean<session_queue_update_packet_t>(wire);
  ASSERT_EQ(back->requests.size(), 1u);
  EXPECT_TRUE(back->requests[0].serverFlag);
  const auto again = base::test::wire_of(*back);
  // The flag is held as a bool, so the 2 that was read is written back as 1.
  EXPECT_EQ(again.back(), 1);
}

TEST(session_queue_reply_packet, bodies_by_kind) {
  // The header is the packet byte, the 32-bit sequence, the kind and a one-byte result: here 5, 0
  // and 1. The body after it depends on the kind.
  session_queue_reply_packet_t init(0, 5);
  init.result = sq_success;
  init.stateText = "s";
  EXPECT_WIRE(init, "79 00000005 00 01 00000001 73");
  session_queue_reply_packet_t reject(4, 6);
  reject.result = sq_not_found;
  // The reason follows the text as a single byte, and sq_not_found travels as 06.
  reject.text = "r";
  reject.reason = 2;
  EXPECT_WIRE(reject, "79 00000006 04 06 00000001 72 02");
  auto back = read_clean<session_queue_reply_packet_t>("79 00000006 04 06 00000001 72 02");
  EXPECT_EQ(back->text, base::string_t("r"));
  EXPECT_EQ(back->reason, 2);
  EXPECT_EQ(back->result, 6u);
  // The result stays at its default 0, and the text and a full request record are written all the
  // same.
  session_queue_reply_packet_t accept(1, 7);
  accept.text = "q";
  EXPECT_WIRE(accept, "79 00000007 01 00 00000001 71 " EMPTY_REQUEST);
  session_queue_reply_packet_t email(13, 8);
  email.text = "a";
  email.secondText = "b";
  EXPECT_WIRE(email, "79 00000008 0d 00 00000001 61 00000001 62");
  session_queue_reply_packet_t fetch(15, 9);
  fetch.result = sq_success;
  // The numbers go out in the order returned, total, first (50 is 0x32), then one left at zero,
  // then the count of the record list.
  fetch.returnedCount = 1;
  fetch.totalCount = 4;
  fetch.firstNumber = 50;
  fetch.requests = {session_request_t()};
  EXPECT_WIRE(fetch,
              "79 00000009 0f 01 00000001 00000004 00000032 00000000 00000001 " EMPTY_REQUEST);
  // Kinds 12 and 40 have no body, so the packet ends after the result byte; 40 is 0x28.
  EXPECT_WIRE(session_queue_reply_packet_t(12, 1), "79 00000001 0c 00");
  EXPECT_WIRE(session_queue_reply_packet_t(40, 1), "79 00000001 28 00");
}

TEST(session_queue_server_request_packet, bodies_by_kind) {
  using p = session_queue_server_request_packet_t;
  // After the packet byte come a revision byte, the 32-bit request id and the kind; the last four
  // bytes are this kind's body.
  EXPECT_WIRE(p(p::query_state), "4b 00 00000000 01 00000000");
  p registration(p::register_queues);
  registration.request_id = 3;
  // A registration sends the id and the byte of an entry. The number 99 and the text "ignored"
  // must not appear; 12 is 0x0c and 34 is 0x22.
  registration.refs = {{12, 1, 99, "ignored"}, {34, 2, 0, ""}};
  EXPECT_WIRE(registration, "4b 00 00000003 02 00000002 000000000000000c 01 0000000000000022 02");
  p permit(p::permit);
  permit.request_text = "r";
  permit.second_text = "t";
  EXPECT_WIRE(permit, "4b 00 00000000 07 00000001 72 00000001 74");
  p reopen(p::reopen);
  // The text is followed by a 64-bit and a 32-bit value, both written as zero when they are not
  // set.
  reopen.request_text = "r";
  EXPECT_WIRE(reopen, "4b 00 00000000 0b 00000001 72 0000000000000000 00000000");
  p extend(p::extend);
  extend.request_text = "r";
  extend.value32 = 30;
  EXPECT_WIRE(extend, "4b 00 00000000 0c 00000001 72 0000001e");
  p reject(p::reject_at_server);
  reject.request_text = "r";
  reject.reason = 1;
  EXPECT_WIRE(reject, "4b 00 00000000 12 00000001 72 01");
  // Kinds 16 and 22 end after the kind byte.
  EXPECT_WIRE(p(16), "4b 00 00000000 10");
  EXPECT_WIRE(p(22), "4b 00 00000000 16");
  // The fetch with its defaults.
  EXPECT_WIRE(p(p::get_requests),
              "4b 00 00000000 14 00000032 00000000 01 02 00 0000003d"
              "0000000000000000 0000000000000000 00000000 00000000 00000000 00000000");
}

TEST(session_queue_server_request_packet, submission_subset_and_cuts) {
  using p = session_queue_server_request_packet_t;
  p support(p::request_support);
  session_request_t& r = support.submit.request;
  // Set to prove that a submission leaves the id out: the expected body begins with the queue id.
  r.requestId = "never sent";
  r.queueId = 1;
  r.sourceCid = 2;
  r.sourceUid = "u";
  r.startDate = 3;
  // Three texts test the cuts: 5000 bytes become 4096 (0x1000), the mail address of 256 passes
  // whole and the user name of 257 loses one byte. The count on the wire is the length after the
  // cut.
  r.text = std::string(5000, 't').c_str();
  r.userEmail = std::string(256, 'e').c_str();
  r.username = std::string(257, 'n').c_str();
  r.userLocale = "de";
  r.userId = "i";
  r.destinationCid = 4;
  support.submit.extraNumber = 9;
  support.submit.sendLink = true;
  // The fields stand in wire order, which is not the order set above: the destination comes last,
  // after the extra number and the link flag.
  const std::string expected =
      "4b 00 00000000 04 0000000000000001 0000000000000002 00000001 75"
      "0000000000000003 00001000 " +
      hex_text(std::string(4096, 't')) + "00000100" + hex_text(std::string(256, 'e')) + "00000100" +
      hex_text(std::string(256, 'n')) + "00000002 6465 00000001 69 00000009 01 0000000000000004";
  EXPECT_EQ(base::test::wire_of(support), hex(expected));
}

TEST(session_queue_server_reply_packet, status_and_bodies) {
  // Relay result 1, status 6, kind 4: no request read.
  auto refused = read_clean<session_queue_server_reply_packet_t>("4c 00 00000009 01 04 06");
  EXPECT_EQ(refused->request_id, 9u);
  EXPECT_EQ(refused->status, 6u);
  EXPECT_TRUE(refused->request.requestId.empty());
  // substr(8) drops the first eight digits of the empty record, its zero id length, so that
  // 00000001 72 takes their place and the id reads "r".
  auto taken = read_clean<session_queue_server_reply_packet_t>(
      "4c 00 00000009 01 04 01 00000001 72" + std::string(EMPTY_REQUEST).substr(8));
  EXPECT_EQ(taken->status, 1u);
  EXPECT_EQ(taken->request.requestId, base::string_t("r"));
  // A relay failure: status 0 and nothing more read.
  auto failed = read_clean<session_queue_server_reply_packet_t>("4c 00 00000009 17");
  EXPECT_EQ(failed->status, 0u);
  EXPECT_FALSE(result_is_success(failed->result));
  // The total follows the record list, so it can differ from the number of records: one record
  // here, 7 in all.
  auto fetched = read_clean<session_queue_server_reply_packet_t>(
      "4c 00 00000002 01 14 01 00000001 " EMPTY_REQUEST " 00000007");
  EXPECT_EQ(fetched->requests.size(), 1u);
  EXPECT_EQ(fetched->total, 7u);
  // The body holds one queue with id 5 and an empty text, one name "q" for the same id, a zero
  // count and the state text "st".
  auto state = read_clean<session_queue_server_reply_packet_t>(
      "4c 00 00000002 01 01 01 00000001 0000000000000005 01 0000000000000000 00000000"
      "00000001 0000000000000005 00000001 71 00000000 00000002 7374");
  ASSERT_EQ(state->state.queues.size(), 1u);
  EXPECT_EQ(state->state.queues[0].queueId, 5u);
  ASSERT_EQ(state->state.names.size(), 1u);
  EXPECT_EQ(state->state.stateText, base::string_t("st"));
}

TEST(session_queue_server_reply_packet, undecodable_body_fails_the_request_only) {
  // A state list that claims three queues and holds none: read cleanly,
  // status 0, id kept.
  auto back = read_clean<session_queue_server_reply_packet_t>("4c 00 00000004 01 01 01 00000003");
  EXPECT_EQ(back->request_id, 4u);
  // The wire gave status 1; it reads 0 because the body could not be decoded. A relay failure
  // leaves status 0 as well, and `undecodable` marks this case.
  EXPECT_EQ(back->status, 0u);
  EXPECT_TRUE(back->undecodable);
  EXPECT_TRUE(back->state.queues.empty());
}

TEST(session_queue_server_packets, wrong_revision_is_dropped) {
  base::prot::packet_registry_t registry;
  registry.add_factory(0x4c,
                       base::prot::make_packet_factory<session_queue_server_reply_packet_t>());
  registry.add_factory(0x4d,
                       base::prot::make_packet_factory<session_queue_server_update_packet_t>());
  // The byte after the packet byte is the revision. The reply and the update with 1 are both
  // dropped, and the same update with 0 is kept, so the revision alone makes the difference.
  for (const char* text : {"4c 01 00000004 01 0c 01", "4d 01 05 00000000", "4d 00 05 00000000"}) {
    const auto bytes = hex(text);
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const bool kept = registry.read_packet(reader).get() != nullptr;
    EXPECT_EQ(kept, std::string(text) == "4d 00 05 00000000") << text;
  }
}

TEST(session_queue_server_update_packet, bodies_by_kind) {
  // An info entry has more than the queue entries above: id 7, role 2, a 64-bit zero, an empty
  // text, a 64-bit 1 and then the name "q".
  auto added = read_clean<session_queue_server_update_packet_t>(
      "4d 00 02 00000001 0000000000000007 02 0000000000000000 00000000 0000000000000001 00000001 "
      "71");
  ASSERT_EQ(added->infos.size(), 1u);
  EXPECT_EQ(added->infos[0].role, 2);
  EXPECT_EQ(added->infos[0].name, base::string_t("q"));
  // Kind 8 carries a single record with no list count before it. Its status byte ff reads as 255,
  // not as -1.
  auto one = read_clean<session_queue_server_update_packet_t>("4d 00 08 " EMPTY_REQUEST);
  EXPECT_EQ(one->request.status, 255);
  auto dropped =
      read_clean<session_queue_server_update_packet_t>("4d 00 07 00000001 0000000000000003");
  EXPECT_EQ(dropped->queueIds, (std::vector<std::uint64_t>{3}));
  // Kinds without a body carry nothing.
  read_clean<session_queue_server_update_packet_t>("4d 00 09");
  read_clean<session_queue_server_update_packet_t>("4d 00 00");
  auto truncated = base::test::read_as<session_queue_server_update_packet_t>(
      hex("4d 00 05 00000003 00000001 61"));
  // The count says three and one id is there: the read fails and the list stays empty, as with the
  // frontend's update packet.
  EXPECT_TRUE(truncated.failed);
  EXPECT_TRUE(truncated.packet->ids.empty());
}

}  // namespace
}  // namespace app
