// The device identity's exchange as the test relay reads and answers it,
// with the relay packets' classes; the report's digest against XXH32 over
// its defined bytes; the stored record.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "net/packets/relay_session_packets.h"
#include "netservices/identity/device_record.h"
#include "testing/device_id_server.h"
#include "testing/packet_bytes_test_util.h"

namespace tqnet {
namespace {

using ::testing::bytes_t;

bytes_t wire_of(const device_record_t& packet) { return ::testing::bytes_of_packet(packet); }

// After the type byte, as the connection's registry reads it.
base::auto_acquire_t<device_record_reply_t> read_reply(const bytes_t& bytes, bool& failed) {
  base::prot::data_reader_be_t reader(bytes.data() + 1,
                                      static_cast<std::uint32_t>(bytes.size() - 1));
  base::auto_acquire_t<device_record_reply_t> reply(new device_record_reply_t(reader));
  failed = reader.failed();
  return reply;
}

TEST(device_identity_exchange, requests_carry_what_their_kind_and_flags_say) {
  device_record_t fresh;
  fresh.request_id = 7;
  fresh.kind = device_id_new;
  fresh.flags = device_id_flag_custom_client;
  fresh.text = "custom-9";
  fresh.entries = {{"os", "macos"}, {"installation-id", "ab"}, {"version", "9.0.0"}};
  const bytes_t bytes = wire_of(fresh);
  EXPECT_EQ(bytes[0], 0x4e);
  EXPECT_EQ(bytes[1], 0);  // revision
  const ::testing::device_id_request_t seen = ::testing::decode_device_id_request(bytes);
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.request_id, 7u);
  EXPECT_EQ(seen.kind, 0u);
  EXPECT_EQ(seen.custom_client_id, "custom-9");
  EXPECT_EQ(seen.report, (std::map<std::string, std::string>{
                             {"installation-id", "ab"}, {"os", "macos"}, {"version", "9.0.0"}}));

  device_record_t validate;
  validate.request_id = 8;
  validate.kind = device_id_validate;
  validate.byte = 3;
  validate.blob = base::auto_blob_t("\x01\x02", 2);
  const bytes_t v = wire_of(validate);
  // type, revision, id, kind, flags, tag, credential.
  EXPECT_EQ(v, (bytes_t{0x4e, 0, 0, 0, 0, 8, 1, 0, 3, 0, 0, 0, 2, 1, 2}));
  const ::testing::device_id_request_t seen_v = ::testing::decode_device_id_request(v);
  EXPECT_TRUE(seen_v.ok);
  EXPECT_EQ(seen_v.tag, 3u);
  EXPECT_EQ(seen_v.credential, (bytes_t{1, 2}));
}

TEST(device_identity_exchange, replies_of_each_kind_and_cut_ones) {
  ::testing::device_id_server_t server;
  server.set_interval_ms(1234);
  std::vector<bytes_t> sent;
  const auto send = [&](const bytes_t& b) { sent.push_back(b); };
  device_record_t fresh;
  fresh.request_id = 1;
  server.handle(wire_of(fresh), send);
  ASSERT_EQ(sent.size(), 1u);
  bool failed = true;
  auto reply = read_reply(sent[0], failed);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(result_is_success(reply->result));
  EXPECT_EQ(reply->request_id, 1u);
  EXPECT_EQ(reply->kind, device_id_new);
  EXPECT_STREQ(reply->text.c_str(), "device-1");
  EXPECT_EQ(reply->byte, 1u);
  EXPECT_EQ(reply->value, 1234u);

  device_record_t check;
  check.request_id = 2;
  check.kind = device_id_validate;
  check.byte = reply->byte;
  check.blob = reply->blob;
  server.handle(wire_of(check), send);
  reply = read_reply(sent[1], failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(reply->kind, device_id_validate);
  EXPECT_TRUE(reply->flag);
  server.revoke("device-1");
  server.handle(wire_of(check), send);
  EXPECT_FALSE(read_reply(sent[2], failed)->flag);

  // A refusal ends after its kind; a reply cut inside its body fails the reader.
  server.script_failures(device_id_new, ::testing::device_id_server_t::refused, 1);
  server.handle(wire_of(fresh), send);
  reply = read_reply(sent[3], failed);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(result_is_success(reply->result));
  bytes_t cut = sent[0];
  cut.resize(cut.size() - 3);
  read_reply(cut, failed);
  EXPECT_TRUE(failed);
}

TEST(device_record, the_digest_covers_the_identity_alone_and_the_record_round_trips) {
  device_identity_t identity{"0123456789abcdef0123456789abcdef", "sys", "c0ffee", "9.0.0"};
  const device_report_t report = device_report(identity);
  EXPECT_EQ(report.size(), 5u);
  const std::string bytes = "installation-id" + std::string("0123456789abcdef0123456789abcdef") +
                            "os" + "macos" + "system-id" + "sys";
  std::uint32_t expected = XXH32(bytes.data(), bytes.size(), 19);
  if (expected <= 1) expected = 1;
  EXPECT_EQ(device_report_digest(report), expected);
  // An upgrade alone changes nothing; another installation does.
  device_identity_t upgraded = identity;
  upgraded.commit = "other";
  upgraded.version = "10.0.0";
  EXPECT_EQ(device_report_digest(device_report(upgraded)), expected);
  device_identity_t other = identity;
  other.installation_id = "fedcba9876543210fedcba9876543210";
  EXPECT_NE(device_report_digest(device_report(other)), expected);
  // Empty parts are left out.
  EXPECT_EQ(device_report(device_identity_t{}).count("system-id"), 0u);

  device_id_record_t record{9, "device-1", base::auto_blob_t("\xc0\xde", 2)};
  const base::auto_blob_t payload = record.encode();
  EXPECT_EQ(payload.size(), 1u + 4 + 8 + 4 + 2);
  device_id_record_t back;
  ASSERT_TRUE(device_id_record_t::decode(payload, back));
  EXPECT_EQ(back.tag, 9u);
  EXPECT_STREQ(back.device_id.c_str(), "device-1");
  EXPECT_EQ(back.credential, record.credential);
  // An id with a NUL byte is no id the relay gave (the text type would drop it).
  const base::auto_blob_t with_nul("\x01\x00\x00\x00\x02a\x00\x00\x00\x00\x00", 11);
  device_id_record_t refused;
  EXPECT_FALSE(device_id_record_t::decode(with_nul, refused));
  for (std::uint32_t size : {0u, 1u, 5u, payload.size() - 1}) {
    device_id_record_t none;
    EXPECT_FALSE(device_id_record_t::decode(payload.slice(0, size), none)) << size;
  }
}

}  // namespace
}  // namespace tqnet
