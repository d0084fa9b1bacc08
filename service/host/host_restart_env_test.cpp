/*
 * Runs restart_exchange_t over host_restart_env_t and a real session_host_t, with fake links and
 * services around them. A peer packet goes into the exchange, which works through the env, and the
 * tests read the outcome from the fake peer link, the settings store, the machine and the host's
 * end reason. One test follows a token request and then a restart; the other has a store that
 * cannot keep the token. The host is bound and given its requested permissions before the exchange
 * sees a packet.
 */
#include "service/host/host_restart_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "fiber/test_helpers.h"
#include "service/host/host_test_util.h"
#include "service/host/restart_test_util.h"
#include "service/host/session_kind.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

using test::recording_machine_t;

// Over a bound host with fake links: the token reaches the peer on queue 3
// and the store, the restart ends the session towards the peer.
class host_restart_env_test : public test::security_store_test {};

TEST_F(host_restart_env_test, a_token_then_a_restart_over_a_bound_host) {
  test::fake_services_t services;
  services.store = &store_;
  services.system_wide = true;
  test::fake_steps_t steps;
  recording_machine_t machine;

  // The host works on a fiber, so the whole scene lives inside the lambda. A failing ASSERT
  // returns from the lambda and not from the test body.
  fiber::test::run_in_fiber([&] {
    test::fake_peer_link_t peer;
    peer.info.client_id = 1001;
    peer.info.fingerprint = base::auto_blob_t::from_hex("a1b2c3");
    test::fake_process_link_t process;
    // Declared after the links, so it is destroyed before them: bind() takes their plain
    // addresses. The env and the exchange follow for the same reason, as they hold references to
    // the host and the env.
    session_host_t host(services, steps, host_request_t{});
    host.bind(session_kind_incoming, &peer, &process);
    base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
    chosen->set(0, 1);   // input
    chosen->set(13, 9);  // restart
    host.set_requested_permissions(chosen);
    host_restart_env_t env(host, machine);
    restart_exchange_t exchange(env, &store_);

    session_packet_1f_t request(restart_exchange_t::peer_token_request);
    exchange.on_peer_packet(request);
    ASSERT_EQ(peer.pushed.size(), 1u);
    EXPECT_EQ(peer.pushed[0].queue, 3u);
    const auto token = peer.pushed[0].as<session_packet_1f_t>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->kind, restart_exchange_t::peer_token);
    EXPECT_EQ(token->data.size(), 16u);
    config::config_map_item_t tokens(&store_, config::config_location_service,
                                     "tq.tqnet.accept_volatile_tokens", {}, false);
    base::string_t stored;
    // The store knows the peer by the hex text of its fingerprint, here the same a1b2c3 that was
    // put into peer.info.
    ASSERT_TRUE(tokens.get("a1b2c3", stored));
    EXPECT_EQ(stored.length(), 80u);  // SHA-256 of the token and the issue time

    session_packet_1f_t restart(restart_exchange_t::peer_restart_normal);
    exchange.on_peer_packet(restart);
    // At least two, not exactly two: ending the session may push more after the acceptance, which
    // has to come first.
    ASSERT_GE(peer.pushed.size(), 2u);
    EXPECT_EQ(peer.pushed[1].as<session_packet_1f_t>()->kind, restart_exchange_t::peer_accepted);
    // The vector compares order as well as content, so suspending the connections before the
    // restart was asked for would fail here.
    EXPECT_EQ(machine.calls, (std::vector<std::string>{"restart", "pending", "suspend"}));
    EXPECT_EQ(host.end_reason(), result_t::from_desk_rt_code(13));
    EXPECT_GE(peer.flushes, 1);
  });
}

TEST(host_restart_env, a_token_that_cannot_be_kept_is_not_issued) {
  test::memory_store_t store;  // defaults only: nowhere to keep a token
  test::fake_services_t services;
  services.store = &store.store;
  test::fake_steps_t steps;
  // Enough here, since the dialogue stops at the token and no restart is requested.
  no_machine_restart_t machine;
  fiber::test::run_in_fiber([&] {
    test::fake_peer_link_t peer;
    peer.info.fingerprint = base::auto_blob_t::from_hex("a1b2c3");
    test::fake_process_link_t process;
    session_host_t host(services, steps, host_request_t{});
    host.bind(session_kind_incoming, &peer, &process);
    base::auto_acquire_t<session_permissions_packet_t> chosen(new session_permissions_packet_t(0));
    chosen->set(0, 1);
    chosen->set(13, 9);
    host.set_requested_permissions(chosen);
    host_restart_env_t env(host, machine);
    restart_exchange_t exchange(env, &store.store);
    session_packet_1f_t request(restart_exchange_t::peer_token_request);
    exchange.on_peer_packet(request);
    ASSERT_EQ(peer.pushed.size(), 1u);
    const auto answer = peer.pushed[0].as<session_packet_1f_t>();
    EXPECT_EQ(answer->kind, restart_exchange_t::peer_refused_failed);
    EXPECT_EQ(answer->value, 2u);
    // The refusal must also leave the exchange without an issued token, or a later restart could
    // count on one the store does not hold.
    EXPECT_FALSE(exchange.volatile_token_issued());
  });
}

}  // namespace
}  // namespace app
