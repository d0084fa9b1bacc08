#include "net/packets/connect_state.h"

#include <gtest/gtest.h>

#include "base/wire/wire_test_util.h"
#include "net/packets/peer_info.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

TEST(connect_state, round_trip_and_duplicate_method_names) {
  connect_state_t state;
  state.state = connect_state_t::state_connecting;
  state.proxy_search_pending = true;
  state.stage = "tls_handshake";
  state.status_text = "x";
  state.passes = 2;
  state.methods = {"tcp:443", "https:443"};
  state.relays = {"r1"};
  state.proxies = {server_addr_t{"http", "p", 8080, "pac"}};
  state.method_results = {{"tcp:443", result_t::from_result_code(result_timeout)}};
  state.result = result_t::from_tqnet_code(tqnet_relay_full);
  state.current_method = "https:443";
  state.current_relay = "r1";
  state.current_proxy = state.proxies[0];
  state.proxy_detail = "Basic";
  state.tls_info = "AES";
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  state.write(writer);
  base::prot::data_reader_be_t reader(buffer);
  connect_state_t read;
  read.methods = {"stale"};
  read.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(read, state);

  // Hand-made: two results for one name collapse into one with the later.
  const bytes_t bytes =
      hex("00000001 00 00000000 00000000 00000000 00000000 00000000 00000000 "
          "00000002 00000001 61 00 00000004 00000001 61 00 00000010 "
          "01 00000010 00000000 00000000 00000000 00000000 0000 00000000 00000000 00000000");
  base::prot::data_reader_be_t hand(bytes.data(), static_cast<uint32_t>(bytes.size()));
  connect_state_t collapsed;
  collapsed.read(hand);
  ASSERT_FALSE(hand.failed());
  ASSERT_EQ(collapsed.method_results.size(), 1u);
  EXPECT_EQ(collapsed.method_results[0].result,
            result_t::from_result_code(result_proxy_login_failed));
  EXPECT_EQ(collapsed.result, result_t::from_tqnet_code(tqnet_closed));
}

TEST(connect_state, proxy_login_result) {
  connect_state_t state;
  state.state = connect_state_t::state_connecting;
  state.method_results = {{"tcp", result_t::from_result_code(result_timeout)},
                          {"https", result_t::from_result_code(result_proxy_login_required)},
                          {"socks", result_t::from_result_code(result_proxy_login_failed)}};
  EXPECT_EQ(state.proxy_login_result(), result_t::from_tqnet_code(tqnet_success));
  state.state = connect_state_t::state_waiting;
  EXPECT_EQ(state.proxy_login_result(), result_t::from_result_code(result_proxy_login_required));
  state.state = connect_state_t::state_connecting;
  state.passes = 1;
  EXPECT_EQ(state.proxy_login_result(), result_t::from_result_code(result_proxy_login_required));
  state.method_results.resize(1);
  EXPECT_EQ(state.proxy_login_result(), result_t::from_tqnet_code(tqnet_success));
}

TEST(peer_info, wire_form_and_text) {
  const bytes_t online_v6 =
      hex("00000021 0000007b 00000001 61 00000002 abcd "
          "01 67 01 00000000 01 72 01 01bb "
          "00000000 1b9e 20010db8000000000000000000000009");
  base::prot::data_reader_be_t reader(online_v6.data(), static_cast<uint32_t>(online_v6.size()));
  peer_info_t info;
  info.read(reader);
  ASSERT_FALSE(reader.failed());
  EXPECT_EQ(info.client_id, 123u);
  EXPECT_EQ(info.relay_group.name, "g");
  EXPECT_EQ(info.endpoint.to_string(), "[2001:db8:0:0:0:0:0:9]:7070");
  EXPECT_EQ(info.to_string(), "123 (a) (FPR: abcd)");
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  info.write(writer);
  EXPECT_EQ(base::test::bytes_of(buffer), online_v6);

  const bytes_t offline = hex("00000010 00000005 00000000 00000000");
  base::prot::data_reader_be_t offline_reader(offline.data(), 16);
  peer_info_t asleep;
  asleep.read(offline_reader);
  EXPECT_FALSE(offline_reader.failed());
  EXPECT_FALSE(asleep.endpoint.is_valid());
  EXPECT_EQ(asleep.to_string(), "5 (FPR: )");
  EXPECT_EQ(peer_info_t().to_string(), "0 (FPR: --)");
}

}  // namespace
}  // namespace tqnet
