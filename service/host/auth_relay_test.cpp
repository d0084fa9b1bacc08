// The authentication dialogue of the real executable through the loopback
// test relay: a requester that knows the password gets in, a wrong one is
// refused and makes the next request wait, a two-factor code is taken once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/error/result_codes.h"
#include "base/time/time_values.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "service/host/auth_peer_test_util.h"
#include "service/host/local_capabilities.h"
#include "service/security/two_factor.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::dialogue_peer_t;
using test::service_process_t;

constexpr char two_factor_key[] = "000102030405060708090a0b0c0d0e";

class auth_relay_test : public test::ipc_test_t {
 protected:
  // `secrets` go to "service.conf", owner-only, as the service keeps them.
  std::unique_ptr<service_process_t> start_service(const std::string& settings,
                                                   const std::string& secrets = "") {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf", settings);
    if (!secrets.empty()) {
      write("etc/korvane/service.conf", secrets);
      ::chmod((root_ / "etc/korvane/service.conf").c_str(), 0600);
    }
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }

  // The relay, the worked case's password on the unattended profile, and
  // `extra`.
  std::string settings(const ::testing::test_relay_t& relay, const std::string& extra = "") {
    return relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n" +
           test::password_settings(vector_) + extra;
  }

  // With the two-factor key on top of the password.
  std::unique_ptr<service_process_t> start_two_factor_service(
      const ::testing::test_relay_t& relay) {
    return start_service(settings(relay),
                         std::string("tq.tqnet.two_factor_key=") + two_factor_key + "\n");
  }

  // `body` on a fiber as a client registered at `relay`.
  static void as_requester(const ::testing::test_relay_t& relay,
                           const std::function<void(tqnet::test::socket_client_t&)>& body) {
    tqnet::test::run_test([&](fiber::scheduler_t&) {
      tqnet::test::socket_client_t requester(relay.client_settings_text("r1"));
      ASSERT_TRUE(tqnet::test::poll_until([&] { return requester.registered(); }));
      body(requester);
    });
  }

  static std::uint32_t service_id(::testing::test_relay_t& relay) {
    std::uint32_t id = 0;
    for (const auto& client : relay.clients())
      if (client.online && client.id != 0) id = client.id;
    return id;
  }

  test::password_vector_t vector_ = test::password_vector();
};

TEST_F(auth_relay_test, the_password_lets_in_and_a_wrong_one_is_counted_against_the_peer) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service = start_service(settings(relay));
  const std::uint32_t id = service_id(relay);
  ASSERT_NE(id, 0u);
  test::digest_bytes_t wrong = vector_.stored_hash;
  wrong[0] ^= 1;
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t requester(relay.client_settings_text("r1"));
    ASSERT_TRUE(tqnet::test::poll_until([&] { return requester.registered(); }));
    {
      dialogue_peer_t peer(requester, id);
      ASSERT_TRUE(peer.start());
      ASSERT_TRUE(peer.answer(vector_.stored_hash, vector_));
      EXPECT_TRUE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get()));
    }
    {
      dialogue_peer_t peer(requester, id);
      ASSERT_TRUE(peer.start());
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.answer(wrong, vector_)) << i;
      EXPECT_EQ(peer.end_code(), std::int64_t{desk_rt_auth_failed});
      EXPECT_TRUE(tqnet::test::wait_event(peer.link.socket.get(), "close_msg_t"));
    }
    // What the ended session still sent stays with it (a later link may
    // reuse its buffer's address).
    tqnet::test::inbox().clear();
    {
      // At once after the failure: the peer has to wait.
      test::requester_link_t link(requester, id);
      EXPECT_EQ(link.ask(test::session_request()), std::int64_t{desk_rt_retry_limit_reached});
    }
  });
  EXPECT_TRUE(service->log_shows("too many failed logins")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(auth_relay_test, a_two_factor_code_is_taken_once) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service = start_two_factor_service(relay);
  const std::uint32_t id = service_id(relay);
  ASSERT_NE(id, 0u);
  const base::auto_blob_t key = base::auto_blob_t::from_hex(two_factor_key);
  as_requester(relay, [&](tqnet::test::socket_client_t& requester) {
    const base::string_t code = two_factor_codes(key, base::wall_clock_us())[1];
    for (const bool replay : {false, true}) {
      SCOPED_TRACE(replay ? "the same code again" : "a fresh code");
      dialogue_peer_t peer(requester, id);
      ASSERT_TRUE(peer.start(capability_two_factor_auth));
      ASSERT_TRUE(peer.answer(vector_.stored_hash, vector_));
      ASSERT_TRUE(test::wait_packet<session_packet_4a_t>(peer.link.buffer.get()));
      peer.send(session_packet_4b_t(0, code));
      if (!replay) {
        EXPECT_TRUE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get()));
      } else {
        // Refused: asked for another code, never accepted.
        EXPECT_TRUE(test::wait_packet<session_packet_4a_t>(peer.link.buffer.get()));
        EXPECT_FALSE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get(), 300));
      }
    }
  });
  EXPECT_TRUE(service->log_shows("Wrong two-factor code")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// The relay's answer to a numeric value request: the time `ms`.
::testing::reply_script_t server_time_reply(std::uint64_t ms) {
  ::testing::reply_script_t script;
  script.code = 1;
  // u32 value, u8 type (4: u64), u64.
  script.fields = {0, 0, 0, 0, 4};
  for (int shift = 56; shift >= 0; shift -= 8)
    script.fields.push_back(static_cast<std::uint8_t>(ms >> shift));
  return script;
}

TEST_F(auth_relay_test, a_two_factor_code_follows_the_relays_clock) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  // The relay's clock runs two hours behind this machine's.
  const std::uint64_t local_us = base::wall_clock_us();
  const std::uint64_t server_us = local_us - 7200ull * 1000 * 1000;
  relay.script_request(0x2c, server_time_reply(server_us / 1000));
  std::unique_ptr<service_process_t> service = start_two_factor_service(relay);
  const std::uint32_t id = service_id(relay);
  ASSERT_NE(id, 0u);
  const base::auto_blob_t key = base::auto_blob_t::from_hex(two_factor_key);
  as_requester(relay, [&](tqnet::test::socket_client_t& requester) {
    dialogue_peer_t peer(requester, id);
    ASSERT_TRUE(peer.start(capability_two_factor_auth));
    ASSERT_TRUE(peer.answer(vector_.stored_hash, vector_));
    ASSERT_TRUE(test::wait_packet<session_packet_4a_t>(peer.link.buffer.get()));
    // The code of this machine's clock is wrong by the relay's: asked again.
    peer.send(session_packet_4b_t(0, two_factor_codes(key, local_us)[1]));
    ASSERT_TRUE(test::wait_packet<session_packet_4a_t>(peer.link.buffer.get()));
    EXPECT_FALSE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get(), 300));
    peer.send(session_packet_4b_t(0, two_factor_codes(key, server_us)[1]));
    EXPECT_TRUE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get()));
  });
  EXPECT_EQ(service->log().find("No server time"), std::string::npos) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(auth_relay_test, a_key_the_frontend_hands_over_is_stored_by_the_service_and_then_asked_for) {
  // The service also tells the frontend whether a key is stored, before and
  // after, which a frontend under the system-wide service cannot read.
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  std::unique_ptr<service_process_t> service = start_service(settings(relay));
  const std::uint32_t id = service_id(relay);
  ASSERT_NE(id, 0u);
  const base::auto_blob_t key = base::auto_blob_t::from_hex(two_factor_key);
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    // The frontend's request, as the enrolment sheet sends it.
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix_, false) &&
                ns.register_self(ipc_role_frontend, base::upid_t(base::current_pid())));
    test::service_link_t link(ns, base::upid_t(base::current_pid()));
    link.take<access_secret_reply_packet_t>();
    link.take<two_factor_reply_packet_t>();
    ASSERT_TRUE(result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    // The Access page's question: whether a key is stored, the answer a
    // yes or no only.
    const auto key_stored = [&](std::uint32_t sequence) {
      EXPECT_TRUE(result_is_success(link.writer().send(
          access_secret_packet_t(sequence, access_secret_packet_t::ask_two_factor_state))));
      auto answer = link.next<access_secret_reply_packet_t>(10000);
      EXPECT_TRUE(answer && answer->sequence == sequence) << service->log();
      return answer && answer->done == 1;
    };
    EXPECT_FALSE(key_stored(5));
    ASSERT_TRUE(result_is_success(link.writer().send(
        access_secret_packet_t(7, access_secret_packet_t::store_two_factor_key, key.clone()))));
    auto reply = link.next<access_secret_reply_packet_t>(10000);
    ASSERT_TRUE(reply) << service->log();
    EXPECT_EQ(reply->sequence, 7u);
    EXPECT_EQ(reply->done, 1);
    EXPECT_TRUE(key_stored(6));
    // The enrolment's clock: an answer comes even when the relay gives no
    // time (0, and the sheet takes its own clock).
    ASSERT_TRUE(result_is_success(link.writer().send(two_factor_request_packet_t(8))));
    auto time = link.next<two_factor_reply_packet_t>(10000);
    ASSERT_TRUE(time) << service->log();
    EXPECT_EQ(time->sequence, 8u);
    link.socket().close();
    ns.unregister_self();
  });
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "etc/korvane/service.conf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream stored(root_ / "etc/korvane/service.conf");
  const std::string text((std::istreambuf_iterator<char>(stored)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string("tq.tqnet.two_factor_key=") + two_factor_key), std::string::npos)
      << text;
  EXPECT_EQ(service->log().find(two_factor_key), std::string::npos);
  as_requester(relay, [&](tqnet::test::socket_client_t& requester) {
    dialogue_peer_t peer(requester, id);
    ASSERT_TRUE(peer.start(capability_two_factor_auth));
    ASSERT_TRUE(peer.answer(vector_.stored_hash, vector_));
    // The password alone does not let in: a code is asked for.
    ASSERT_TRUE(test::wait_packet<session_packet_4a_t>(peer.link.buffer.get()));
    EXPECT_FALSE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get(), 300));
    peer.send(session_packet_4b_t(0, two_factor_codes(key, base::wall_clock_us())[1]));
    EXPECT_TRUE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get()));
  });
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

}  // namespace
}  // namespace app
