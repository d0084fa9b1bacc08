#include "protocol/session/setup_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

// Empty target: kind 0, empty text, id 0, no ports, IPv4 0.0.0.0.
constexpr const char* empty_target = "00 00000000 00000000 00 00 00000000";
// Identity block "-"/"-" without picture, not verified, client id 0.
constexpr const char* empty_identity = "00 00000000 00000001 2d 00000001 2d 00";

TEST(setup_packets, connect_request_playback_and_session) {
  const connect_request_packet_t playback(connect_request_packet_t::kind_playback, "f");
  EXPECT_WIRE(playback, std::string("00") + empty_target + empty_identity +
                            "00000003 00000000 00000000 00000001 66 00000000 00000000");

  user_identity_t identity;
  identity.flags = 1;
  identity.client_id = 0x01020304;
  identity.alias = "ab";
  identity.display_name = "";
  identity.picture = base::auto_blob_t("\x89P", 2);
  const connect_request_packet_t session(tqnet::net_address_t(7u), identity, 1, 1, 0x09,
                                         base::auto_blob_t("tk", 2), 1, "hi");
  const std::string bytes =
      "00 02 00000000 00000007 00 00 00000000"
      "01 01020304 00000002 6162 00000000 01 00000002 8950"
      "00000001 00000001 00000009 00000000 00000002 746b 00000001 00000002 6869";
  EXPECT_WIRE(session, bytes);
  auto back = read_clean<connect_request_packet_t>(bytes);
  EXPECT_EQ(back->target.client_id(), 7u);
  EXPECT_EQ(back->identity.flags, user_identity_t::flag_verified);
  EXPECT_EQ(back->identity.picture.size(), 2u);
  EXPECT_STREQ(back->request_text.c_str(), "hi");
  EXPECT_EQ(back->features, 9u);

  // Without request flag bit 0 no text follows, whatever the object holds.
  connect_request_packet_t no_text(1, "");
  no_text.request_text = "ignored";
  EXPECT_EQ(base::test::wire_of(no_text).size(), 1u + 15 + 16 + 4 * 3 + 4 + 4 + 4);
}

TEST(setup_packets, peer_info_version_and_feature_word) {
  session_packet_01_t info;
  info.peer_flags = session_packet_01_t::peer_flag_level_2;
  info.capabilities.bits = 0x8;
  info.capabilities.os_code = 4;
  info.capabilities.version_major = 0;
  info.capabilities.version_minor = 5;  // no major: no version on the wire
  info.connection_flags.set(0x11);
  info.connection_value = 0x0a;
  info.feature_word.set(0xfeed);
  const std::string head = std::string("01 00000002 0000000000000008 0004 00000011") +
                           empty_identity + "000000000000000a 000000000000feed";
  EXPECT_WIRE(info, head + "00000000");
  auto back = read_clean<session_packet_01_t>(head + "00000000");
  EXPECT_EQ(back->feature_word.value(), 0xfeedu);
  EXPECT_EQ(back->capabilities.version_minor, 0);

  info.capabilities.version_major = 3;
  info.capabilities.version_minor = 1;
  EXPECT_WIRE(info, head + "00000001 0003 0001 0000");

  // Ends after field 11 (no feature word, no flag word): valid, no version.
  const std::string short_form = std::string("01 00000000 0000000000000001 0000 00000000") +
                                 empty_identity + "0000000000000002";
  auto bare = read_clean<session_packet_01_t>(short_form);
  EXPECT_EQ(bare->connection_value, 2u);
  EXPECT_EQ(bare->version_flags, 0u);
  // A flag word with bit 0 clear: nothing is read after it.
  auto clear =
      base::test::read_as<session_packet_01_t>(base::test::hex(short_form + "00000002 0003"));
  EXPECT_FALSE(clear.failed);
  EXPECT_EQ(clear.left, 2u);
  EXPECT_EQ(clear.packet->capabilities.version_major, 0);
  // Bit 4 set and no feature word: dropped.
  expect_dropped<session_packet_01_t>(std::string("01 00000000 0000000000000001 0000 00000010") +
                                      empty_identity + "0000000000000002");
}

TEST(setup_packets, session_start_and_description_attributes) {
  user_identity_t identity;
  capabilities_t capabilities;
  capabilities.bits = 1;
  capabilities.version_major = 2;
  string_map_t attributes;
  attributes.set("k", "v");
  const session_start_packet_t start(identity, capabilities, 0x21, tqnet::connection_flags_t(),
                                     tqnet::feature_word_t(), 1, "t", attributes);
  const std::string start_bytes = std::string("02") + empty_identity +
                                  "00000000 0000000000000001 0000 00000021 0002 0000 0000"
                                  "00000001 00000001 74 00000001 00000001 00000001 6b 00000001 76";
  EXPECT_WIRE(start, start_bytes);
  read_clean<session_start_packet_t>(start_bytes);

  // Two pairs with one key: the first value stays.
  const std::string twice = std::string("0c") + empty_identity +
                            "0000000000000000 0000 00000000 00000002"
                            "00000002 00000001 6b 00000001 31 00000001 6b 00000001 32";
  auto description = read_clean<session_packet_0c_t>(twice);
  ASSERT_NE(description->attributes.find("k"), nullptr);
  EXPECT_STREQ(description->attributes.find("k")->c_str(), "1");

  // The writer always sets bit 1, and bit 0 only with a major version.
  const session_packet_0c_t empty_description(identity, capabilities_t(),
                                              tqnet::connection_flags_t(), tqnet::feature_word_t(),
                                              string_map_t());
  EXPECT_WIRE(empty_description, std::string("0c") + empty_identity +
                                     "0000000000000000 0000 00000000 00000002 00000000");
  // A description that ends after its feature word is valid.
  read_clean<session_packet_0c_t>(std::string("0c") + empty_identity +
                                  "0000000000000000 0000 00000010 0000000000000003");
  // A count beyond the data drops it.
  expect_dropped<session_packet_0c_t>(std::string("0c") + empty_identity +
                                      "0000000000000000 0000 00000000 00000002 00000009");
}

TEST(setup_packets, dialogue_packets) {
  auth_state_packet_t state(auth_state_packet_t::kind_password);
  state.value = 5;
  state.option = true;
  state.first_blob = base::auto_blob_t("c", 1);
  const std::string state_bytes = "09 00 00000005 01 00 00000000 00000001 63 00000000";
  EXPECT_WIRE(state, state_bytes);
  EXPECT_EQ(read_clean<auth_state_packet_t>("09 01 00000000 00 02 00000000 00000000 00000000")
                ->waiting_flag,
            true);

  const password_answer_packet_t answer(base::auto_blob_t("r", 1), true);
  ASSERT_EQ(answer.nonce.size(), password_answer_packet_t::nonce_size);
  const password_answer_packet_t fixed(base::auto_blob_t("12345678", 8), base::auto_blob_t("r", 1),
                                       false);
  EXPECT_WIRE(fixed, "0a 00000008 3132333435363738 00000001 72 00");

  // The key travels only when valid and non-empty.
  EXPECT_WIRE(session_packet_15_t(2, base::auto_blob_t("t", 1), base::auto_blob_t("", 0)),
              "15 00000002 00000001 74 00");
  const std::string token = "15 00000000 00000001 74 01 00000001 6b";
  EXPECT_WIRE(session_packet_15_t(0, base::auto_blob_t("t", 1), base::auto_blob_t("k", 1)), token);
  EXPECT_EQ(read_clean<session_packet_15_t>(token)->extra.size(), 1u);
}

TEST(setup_packets, credential_step_refusal_result) {
  // The empty credential: mode, features, kind and flag only (10 bytes).
  const session_credential_packet_t none(3, 0x1, session_credential_t(), true);
  EXPECT_WIRE(none, "0d 03 00000001 ffffffff 01");
  const session_credential_packet_t named(2, 0, session_credential_t::named_profile("p"), false);
  EXPECT_WIRE(named, "0d 02 00000000 00000001 00000001 70 00");
  auto whole = read_clean<session_credential_packet_t>("0d 04 00000000 00000002 00000001 78 00");
  EXPECT_STREQ(whole->credential.profile_text().c_str(), "x");

  EXPECT_WIRE(session_packet_14_t(5), "14 05");
  const session_refusal_packet_t refusal(result_t::from_result_code(result_client_offline), 77);
  EXPECT_WIRE(refusal, "2d 00 0000000c 0000004d");
  EXPECT_EQ(read_clean<session_refusal_packet_t>("2d 00 0000000c 0000004d")->client_id, 77u);

  const session_result_packet_t result(result_t::from_desk_rt_code(desk_rt_switched_sides));
  EXPECT_WIRE(result, "0b 05 00000009");
  EXPECT_EQ(read_clean<session_result_packet_t>("0b 05 00000009")->result, result.result);
  expect_dropped<session_result_packet_t>("0b 05 0000");
}

}  // namespace
}  // namespace app
