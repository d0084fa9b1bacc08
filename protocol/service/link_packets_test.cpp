#include "protocol/service/link_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(link_packets, notices_and_requests) {
  EXPECT_WIRE(service_packet_12_t(0), "12 00");
  EXPECT_WIRE(service_packet_12_t(3, 7, 501), "12 03 07 000001f5");
  auto notice = read_clean<service_packet_12_t>("12 03 07 000001f5");
  EXPECT_EQ(notice->uid, 501u);
  // Kind 1 carries nothing after the kind.
  EXPECT_EQ(read_clean<service_packet_12_t>("12 01")->value, 0);

  EXPECT_WIRE(service_packet_19_t(1, 9), "19 01 00000009");
  EXPECT_WIRE(service_packet_1a_t(-1, 2), "1a ffffffff 00000002");

  // Kind 0 with a three-letter alias: 16 bytes.
  EXPECT_WIRE(service_packet_1b_t("abc"), "1b 00000000 00000000 00000003 616263");
  EXPECT_WIRE(service_packet_1b_t(5, 42), "1b 00000005 00000000 0000002a");
  EXPECT_EQ(read_clean<service_packet_1b_t>("1b 00000001 00000001 ff 0000002a")->client_id, 42u);

  EXPECT_WIRE(service_packet_1d_t(6, "x", 2), "1d 00000006 00000001 78 00000002");
  EXPECT_WIRE(service_packet_1d_t(3), "1d 00000003 00000000");

  EXPECT_WIRE(online_status_query_packet_t({}, 0x0102030405060708),
              "26 00000000 0102030405060708 00000000");
  auto query = read_clean<online_status_query_packet_t>(
      "26 00000000 0000000000000001 00000002 00000007 00000008");
  EXPECT_EQ(query->ids, (std::vector<std::uint32_t>{7, 8}));
  expect_dropped<online_status_query_packet_t>("26 00000000 0000000000000001 ffffffff 00000007");

  EXPECT_WIRE(claim_alias_packet_t("me"), "2f 00000002 6d65");
  EXPECT_WIRE(discovery_enable_packet_t(), "3b");
  EXPECT_WIRE(discovery_disable_packet_t(), "3f");
  EXPECT_WIRE(discovery_subscribe_packet_t(), "40");
  EXPECT_WIRE(config_merged_packet_t(), "63");

  service_packet_6d_t entry(0, 3, 9);
  entry.rect = base::rect_t(-1, 0, 10, 20);
  const std::string entry_bytes =
      "6d 00000000 00000003 09 ffffffff 00000000 0000000a 00000014 00000000 00000000";
  EXPECT_WIRE(entry, entry_bytes);
  EXPECT_EQ(read_clean<service_packet_6d_t>(entry_bytes)->rect.left, -1);
}

TEST(link_packets, answers_and_notices_of_the_service_client) {
  const result_t success = result_t::from_result_code(result_success);
  // Result as category byte and code, then the entries.
  EXPECT_WIRE(online_status_packet_t(success, {{5, 3}, {7, 1}}),
              "27 00 00000001 00000002 00000005 03 00000007 01");
  auto states = read_clean<online_status_packet_t>("27 00 00000001 00000001 00000009 02");
  EXPECT_EQ(states->states, (std::vector<online_state_t>{{9, 2}}));
  expect_dropped<online_status_packet_t>("27 00 00000001 7fffffff 00000009 02");

  EXPECT_WIRE(alias_claim_answer_packet_t("me", success), "30 00000002 6d65 00 00000001");
  EXPECT_WIRE(notice_request_packet_t("a", ""), "3d 00000001 61 00000000");
  notice_packet_t notice("t", "u", 2, 9);
  notice.value = 4;
  EXPECT_WIRE(notice, "3e 00000001 74 00000001 75 00000000 00000004 02 00000009");
  auto read_notice =
      read_clean<notice_packet_t>("3e 00000001 74 00000001 75 00000002 abcd 00000004 02 00000009");
  EXPECT_EQ(read_notice->kind, 2);
  EXPECT_EQ(read_notice->last, 9u);

  tqnet::peer_info_t peer;
  peer.client_id = 123456789;
  peer.alias = "desk";
  const peer_answer_packet_t answer(success, peer, tqnet::net_address_t());
  auto back = base::test::read_as<peer_answer_packet_t>(base::test::wire_of(answer));
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->peer.client_id, 123456789u);
  EXPECT_EQ(back.packet->peer.alias, base::string_t("desk"));
  EXPECT_TRUE(result_is_success(back.packet->result));
}

TEST(link_packets, relay_status_and_server_endpoints) {
  tqnet::connect_state_t state;
  state.state = tqnet::connect_state_t::state_connected;
  const relay_address_list_packet_t status(state);
  const auto bytes = base::test::wire_of(status);
  // Id, kind 0, then the status record starting with its u32 state.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6),
            base::test::hex("59 00 00000004"));
  auto back = base::test::read_as<relay_address_list_packet_t>(bytes);
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->state, state);

  tqnet::server_addr_t proxy;
  proxy.kind = "http";
  proxy.host = "h";
  proxy.port = 8080;
  const std::string endpoints =
      "6c 00000004 68747470 00000001 68 1f90 00000000"
      "00000000 00000000 0000 00000000";
  EXPECT_WIRE(service_packet_6c_t(proxy, tqnet::server_addr_t()), endpoints);
  EXPECT_EQ(read_clean<service_packet_6c_t>(endpoints)->first, proxy);
}

TEST(link_packets, an_access_secret_is_numbered_with_its_kind_and_key) {
  const std::uint8_t key[3] = {0xa1, 0xb2, 0xc3};
  EXPECT_WIRE(access_secret_packet_t(7, access_secret_packet_t::store_two_factor_key,
                                     base::auto_blob_t(key, 3)),
              "7e 00000007 01 00000003 a1b2c3");
  auto read = read_clean<access_secret_packet_t>("7e 00000008 02 00000000");
  EXPECT_EQ(read->sequence, 8u);
  EXPECT_EQ(read->kind, access_secret_packet_t::invalidate_tokens);
  EXPECT_EQ(read->key.size(), 0u);
  EXPECT_WIRE(access_secret_reply_packet_t(7, 1), "7f 00000007 01");
  EXPECT_EQ(read_clean<access_secret_reply_packet_t>("7f 00000009 00")->sequence, 9u);
}

TEST(link_packets, the_proxy_password_is_one_text) {
  EXPECT_WIRE(proxy_password_packet_t("pw"), "7d 00000002 7077");
  EXPECT_STREQ(read_clean<proxy_password_packet_t>("7d 00000002 7077")->password.c_str(), "pw");
  EXPECT_STREQ(read_clean<proxy_password_packet_t>("7d 00000000")->password.c_str(), "");
}

TEST(link_packets, configuration_push_nests_the_config_fields) {
  base::auto_acquire_t<tqnet::config_packet_t> config(new tqnet::config_packet_t());
  config->request_id = 5;
  config->result = result_t::from_tqnet_code(tqnet_not_modified);
  const zaro_config_packet_t push(tqnet::const_config_packet_ref_t(config.get()), 0x10, 2);
  // Own revision 0, the 0x3d revision 1 and fields (no id byte), stamp, value.
  const std::string bytes = "62 00 01 00000005 1d 0000000000000010 00000002";
  EXPECT_WIRE(push, bytes);
  auto back = read_clean<zaro_config_packet_t>(bytes);
  ASSERT_TRUE(back->configuration);
  EXPECT_EQ(back->configuration->request_id, 5u);
  EXPECT_EQ(back->stamp, 0x10u);

  // Another revision of the outer packet is refused by the checked read.
  EXPECT_THROW(base::test::read_as<zaro_config_packet_t>(
                   base::test::hex("62 01 01 00000005 1d 0000000000000010 00000002")),
               base::prot::invalid_revision_t);
  expect_dropped<zaro_config_packet_t>("62 00 01 00000005 1d 00000000");
}

}  // namespace
}  // namespace app
