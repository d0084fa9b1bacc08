// Every relay request against the test relay: the bytes it records are
// compared with layouts written from the packet tables (the request id
// spliced in), and the outputs follow the reply.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "relay/link/main_relay_conn.h"
#include "relay/link/relay_test_util.h"
#include "relay/link/test_relay_client_test_util.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

using base::test::hex;

std::string settings_for(const ::testing::test_relay_t& relay) {
  return test::relay_client_settings(relay, "r1") + "tq.features.wox=true\n";
}

// The last frame of `type` the client sent, as hex; empty when none came
// within a second.
std::string last_frame(::testing::test_relay_t& relay, int type, std::size_t after) {
  for (int i = 0; i < 200; ++i) {
    const auto frames = relay.frames();
    for (std::size_t n = frames.size(); n > after; --n) {
      const auto& frame = frames[n - 1];
      if (frame.from_client && frame.type == type) {
        std::string text;
        for (const std::uint8_t b : frame.raw) {
          char two[3];
          std::snprintf(two, sizeof two, "%02x", b);
          text += two;
        }
        return text;
      }
    }
    fiber::sleep(5);
  }
  return "";
}

std::string compact(std::string text) {
  std::erase(text, ' ');
  return text;
}

// A running main relay connection registered at a fresh test relay.
struct online_t {
  online_t() {
    std::signal(SIGPIPE, SIG_IGN);  // the test relay writes with plain socket writes
    relay = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    store = test::settings_store(settings_for(*relay));
  }
  bool start() {
    conn = main_relay_conn_ref_t(new main_relay_conn_t(
        nullptr, store.get(), test::relay_client_context(*relay), "", "test"));
    conn->set_request_timeouts_for_test(3000, 3000);
    conn->start();
    for (int i = 0; i < 800; ++i) {
      if (conn->state() == packet_conn_t::state_connected) return true;
      fiber::sleep(10);
    }
    return false;
  }
  void stop() {
    fiber::post(conn->actor_fiber(), fiber::msg_ref_t(new fiber::quit_msg_t));
    conn->join();
    fiber::drop_all_messages(fiber::current());
  }
  std::unique_ptr<::testing::test_relay_t> relay;
  std::unique_ptr<config::config_provider_t> store;
  main_relay_conn_ref_t conn;
};

::testing::reply_script_t answer(const std::string& fields, std::uint8_t code = 1) {
  ::testing::reply_script_t script;
  script.code = code;
  script.fields = hex(fields);
  return script;
}

TEST(relay_requests, every_request_goes_out_in_its_layout_and_fills_its_outputs) {
  online_t online;
  test::run_on_fiber([&](fiber::scheduler_t&) {
    ASSERT_TRUE(online.start());
    main_relay_conn_t& conn = *online.conn;
    const result_t ok = result_t::from_tqnet_code(tqnet_success);
    const result_t refused = result_t::from_tqnet_code(tqnet_invalid_alias);
    const std::uint8_t device[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    mac_list_t macs(1);
    macs[0] = base::mac_address_t(hex("010203040506").data());

    base::string_t text;
    std::vector<std::uint8_t> states;
    base::auto_blob_t digest;
    std::uint32_t total = 0, chunk = 0, handle = 0;
    main_relay_conn_t::version_record_t version;
    main_relay_conn_t::text_reply_t text_reply;
    std::uint64_t number = 0;
    peer_info_t peer;
    base::auto_acquire_t<config_packet_t> config;

    struct row_t {
      const char* name;
      std::uint8_t type;
      ::testing::reply_script_t script;
      // The frame after tag, type and revision: "I" marks the request id.
      std::string layout;
      std::function<result_t()> call;  // a posted request gives success
      std::function<void()> check;
    };
    auto posted = [](std::uint32_t id) {
      return id ? result_t::from_tqnet_code(tqnet_success) : result_t();
    };
    const std::vector<row_t> rows = {
        {"register_alias", 0x04, answer("00000002 616c"), "0000 04 00 I 00000002 616c",
         [&] { return conn.register_alias("al", text); }, [&] { EXPECT_EQ(text, "al"); }},
        {"post_register_alias", 0x04, answer("00000001 62"), "0000 04 00 I 00000001 62",
         [&] { return posted(conn.post_register_alias("b")); }, [] {}},
        {"request_peer_info by id", 0x06, answer("", 5), "0000 06 01 I 01 00000007 00000001",
         [&] { return conn.request_peer_info(net_address_t(7u), peer, {}, false); }, [] {}},
        {"post_peer_info_request by alias", 0x06, answer("", 5),
         "0000 06 01 I 02 00000002 6162 00000001",
         [&] { return posted(conn.post_peer_info_request(net_address_t::alias_of("ab"), {})); },
         [] {}},
        {"request_id_list", 0x1d, answer("00000000 00000002 0102"),
         "0000 1d 00 I 00000000 00000002 00000005 00000007",
         [&] {
           return conn.request_id_list({5, 7}, states);
         },
         [&] {
           EXPECT_EQ(states, (std::vector<std::uint8_t>{1, 2}));
         }},
        {"request_wox_wake",
         0x15,
         {},
         "0000 15 00 I 00000000 00000009",
         [&] { return conn.request_wox_wake(9); },
         [] {}},
        {"wox_query",
         0x18,
         {},
         "0000 18 00 I 01 00000000",
         [&] { return conn.wox_query(); },
         [] {}},
        {"report_wox_device",
         0x18,
         {},
         "0000 18 00 I 02 00000000 000102030405060708090a0b0c0d0e0f 00000001 010203040506",
         [&] { return conn.report_wox_device(device, macs); },
         [] {}},
        {"blob_info", 0x1f, answer("01 00000000 00000064 00000010 00000002 abcd"),
         "0000 1f 00 I 01 00000000 00000001 62",
         [&] { return conn.blob_info("b", digest, total, chunk); },
         [&] {
           EXPECT_EQ(digest.to_hex(), "abcd");
           EXPECT_EQ(total, 100u);
           EXPECT_EQ(chunk, 16u);
         }},
        {"open_blob", 0x1f, answer("02 00000000 00000009"), "0000 1f 00 I 02 00000000 00000001 62",
         [&] { return conn.open_blob("b", handle, false); }, [&] { EXPECT_EQ(handle, 9u); }},
        {"post_chunk_request", 0x1f, answer("03 00000002 6869"),
         "0000 1f 00 I 03 00000009 00000004", [&] { return posted(conn.post_chunk_request(9, 4)); },
         [] {}},
        {"close_blob", 0x1f, answer("04"), "0000 1f 00 I 04 00000009",
         [&] { return conn.close_blob(9); }, [] {}},
        {"query_update", 0x21, answer("01 00000000 0001 0002 0003 0000000000000004 00000001 75"),
         "0000 21 00 I 01 00000000 04 00000001 74",
         [&] { return conn.query_update("t", 4, text, version); },
         [&] {
           EXPECT_EQ(text, "u");
           EXPECT_EQ(version.platform, 4u);
           EXPECT_EQ(version.patch, 3u);
           EXPECT_EQ(version.value, 4u);
         }},
        {"fetch_text", 0x23, answer("01 00000000 00000001 76"),
         "0000 23 00 I 01 00000000 0102030405060708",
         [&] { return conn.fetch_text(0x0102030405060708ull, {}, text); },
         [&] { EXPECT_EQ(text, "v"); }},
        {"store_text", 0x23, answer("02 00000000"),
         "0000 23 00 I 02 00000000 0000000000000005 00000001 78",
         [&] { return conn.store_text(5, "x", {}); }, [] {}},
        {"text_request", 0x23, answer("01 0000002a 00000001 77"),
         "0000 23 00 I 01 00000007 0000000000000009",
         [&] { return conn.text_request(1, 7, 9, "unsent", {}, text_reply); },
         [&] {
           EXPECT_EQ(text_reply.value, 42u);
           EXPECT_EQ(text_reply.text, "w");
         }},
        {"post_list_request", 0x25, answer("0000"), "0000 25 00 I 00",
         [&] { return posted(conn.post_list_request({})); }, [] {}},
        {"post_u64_request",
         0x27,
         {},
         "0000 27 00 I 0000000000000005",
         [&] { return posted(conn.post_u64_request(5)); },
         [] {}},
        {"query_named_value", 0x2c, answer("00000000 00 00000001 6b"),
         "0000 2c 01 I 00000000 00 0000000d 646973636f766572792e6b6579",
         [&] { return conn.query_named_value("discovery.key", text); },
         [&] { EXPECT_EQ(text, "k"); }},
        {"query_numeric_value", 0x2c, answer("00000000 04 0000000000000063"),
         "0000 2c 01 I 00000000 01 00000001", [&] { return conn.query_numeric_value(number); },
         [&] { EXPECT_EQ(number, 99u); }},
        {"post_claim_alias", 0x2f, answer("", 5),
         "0000 2f 03 I 0000000000000000 00000002 616c 00000001 74 00000003 0002",
         [&] { return posted(conn.post_claim_alias("al", "t", 0x10002, 3, 0, 0, {})); }, [] {}},
        {"wol_register_macs", 0x32, answer("01 00000000"),
         "0000 32 00 I 01 00000000 00000001 010203040506",
         [&] { return conn.wol_register_macs(macs); }, [] {}},
        {"wol_set_group", 0x32, answer("03 00000000"),
         "0000 32 00 I 03 00000000 00000002 00000005 00000007",
         [&] {
           return conn.wol_set_group({0, 5, 0, 7});
         },
         [] {}},
        {"wol_wake_client", 0x32, answer("04 00000000"), "0000 32 00 I 04 00000000 00000009",
         [&] { return conn.wol_wake_client(9); }, [] {}},
        {"wol_set_mode", 0x32, answer("08 00000000"), "0000 32 00 I 08 00000000 02",
         [&] { return conn.wol_set_mode(2); }, [] {}},
        {"send_client_notification",
         0x3a,
         {},
         "0000 3a 00 I 0000000000000000 00000001 00000002 00000002 6162",
         [&] { return conn.send_client_notification(1, 2, base::auto_blob_t("ab", 2)); },
         [] {}},
        {"request_network_config", 0x3c, answer("", 5),
         "0000 3c 01 I 0000000000000000 00000003 636964 00000000 00000000",
         [&] { return conn.request_network_config(config, nullptr, {}, "cid"); },
         [&] { EXPECT_FALSE(config); }},
    };
    for (const row_t& row : rows) {
      online.relay->script_request(row.type, row.script);
      const std::size_t before = online.relay->frames().size();
      const result_t result = row.call();
      const std::string sent = last_frame(*online.relay, row.type, before);
      ASSERT_GE(sent.size(), 14u) << row.name;
      std::string expected = compact(row.layout);
      const std::size_t id_at = expected.find('I');
      if (id_at != std::string::npos) {
        const std::string id = sent.substr(id_at, 8);
        EXPECT_NE(id, "00000000") << row.name;
        expected.replace(id_at, 1, id);
      }
      EXPECT_EQ(sent, expected) << row.name;
      const bool fails = row.script.code != 1 && std::string(row.name).rfind("post", 0) != 0;
      EXPECT_EQ(result, fails ? refused : ok) << row.name;
      row.check();
    }

    // The client event: no request id, no answer.
    const std::size_t before = online.relay->frames().size();
    conn.send_client_event(2, "e");
    EXPECT_EQ(last_frame(*online.relay, 0x31, before),
              compact("0000 31 00 00000002 00000000 00000001 65"));
    online.stop();
  });
}

TEST(relay_requests, wrong_types_failures_and_the_wox_gate) {
  online_t online;
  test::run_on_fiber([&](fiber::scheduler_t&) {
    ASSERT_TRUE(online.start());
    main_relay_conn_t& conn = *online.conn;
    ::testing::reply_script_t wrong;
    wrong.kind = ::testing::reply_script_t::wrong_type;
    online.relay->script_request(0x1d, wrong);
    std::vector<std::uint8_t> states = {9};
    EXPECT_EQ(conn.request_id_list({1}, states), result_t::from_result_code(result_protocol_error));
    online.relay->script_request(0x1d, answer("", 18));
    EXPECT_EQ(conn.request_id_list({1}, states), result_t::from_tqnet_code(tqnet_not_supported));
    EXPECT_EQ(states, std::vector<std::uint8_t>{9});

    // An address that is neither id nor alias goes nowhere.
    peer_info_t peer;
    EXPECT_EQ(conn.request_peer_info(net_address_t::host("h.test"), peer, {}, false),
              result_t::from_result_code(result_invalid_address));
    EXPECT_EQ(conn.post_peer_info_request(net_address_t::host("h.test"), {}), 0u);

    // A stalled reply ends with the (shortened) time-out.
    ::testing::reply_script_t stall;
    stall.kind = ::testing::reply_script_t::stall;
    online.relay->script_request(0x32, stall);
    conn.set_request_timeouts_for_test(200, 200);
    EXPECT_EQ(conn.wol_set_mode(1), result_t::from_result_code(result_timeout));
    EXPECT_EQ(conn.wol_set_mode(256), result_t::from_result_code(result_invalid_argument));

    // With the feature off the wake requests refuse without sending.
    online.store->set(6, main_relay_conn_t::key_wox, "false");
    const std::size_t before = online.relay->frames().size();
    const std::uint8_t device[16] = {};
    EXPECT_EQ(conn.request_wox_wake(3), result_t::from_result_code(result_not_supported));
    EXPECT_EQ(conn.wox_query(), result_t::from_result_code(result_not_supported));
    EXPECT_EQ(conn.report_wox_device(device, {}), result_t::from_result_code(result_not_supported));
    fiber::sleep(50);
    for (std::size_t i = before; i < online.relay->frames().size(); ++i) {
      const int type = online.relay->frames()[i].type;
      EXPECT_TRUE(type != 0x15 && type != 0x18) << type;
    }
    online.stop();
  });
}

}  // namespace
}  // namespace tqnet
