// A remote restart between two session hosts whose peer links are joined
// to each other: the controlling frontend offers, gets the volatile token,
// asks for the restart; the controlled machine restarts through its seam
// and ends the session; afterwards the token logs the peer on once.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/wire/data_reader.h"
#include "base/wire/packet_registry.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/auth_dialogue.h"
#include "service/host/host_restart_env.h"
#include "service/host/incoming_decision.h"
#include "service/host/restart_test_util.h"
#include "service/host/scripted_links_test_util.h"
#include "service/host/session_loop.h"
#include "service/security/security_test_util.h"

namespace app {
namespace {

// What one host pushes arrives at the other as its link would decode it.
class joined_link_t : public test::fake_peer_link_t {
 public:
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    fake_peer_link_t::push(packet, queue);
    const test::sent_packet_t& sent = pushed.back();
    if (other == nullptr || other_fiber == nullptr) return;
    const auto type = other->decoders.find(sent.id());
    if (type == other->decoders.end()) return;  // not decoded there
    base::prot::packet_registry_t registry;
    registry.add_factory(sent.id(), type->second.decoder());
    base::prot::data_reader_be_t reader(sent.bytes.data(),
                                        static_cast<std::uint32_t>(sent.bytes.size()));
    const tqnet::packet_ref_t decoded = registry.read_packet(reader);
    if (!decoded) return;
    fiber::post(other_fiber, type->second.factory(const_cast<void*>(other->source()), decoded, 0,
                                                  static_cast<std::uint16_t>(queue)));
  }
  void add_packet_type(const service_packet_type_t& type, bool raw_copy) override {
    fake_peer_link_t::add_packet_type(type, raw_copy);
    decoders.emplace(type.id, type);
  }

  joined_link_t* other = nullptr;
  fiber::fiber_t* other_fiber = nullptr;
  std::map<std::uint8_t, service_packet_type_t> decoders;
};

using test::recording_machine_t;

class restart_pair_test : public test::security_store_test {};

TEST_F(restart_pair_test, a_restart_with_a_volatile_token_and_the_logon_after_it) {
  const base::auto_blob_t fingerprint = base::auto_blob_t::from_hex("a1b2c3d4");
  recording_machine_t machine;
  std::vector<std::uint8_t> frontend_steps;
  base::auto_blob_t token;
  std::uint32_t logon = 0;

  fiber::test::run_in_fiber([&] {
    joined_link_t a_link;
    joined_link_t b_link;
    a_link.other = &b_link;
    b_link.other = &a_link;
    b_link.info.client_id = 1001;
    b_link.info.fingerprint = fingerprint;
    fiber::fiber_t* a_fiber = fiber::current();
    a_link.other_fiber = nullptr;
    b_link.other_fiber = a_fiber;
    bool b_ready = false;

    // The controlled machine: system-wide, its session may restart the machine.
    fiber::fiber_ref_t b = fiber::spawn_child(
        fiber::current_scheduler(),
        [&] {
          test::fake_services_t services;
          services.store = &store_;
          services.system_wide = true;
          test::fake_steps_t steps;
          test::fake_process_link_t process;
          session_host_t host(services, steps, host_request_t{});
          host.bind(session_kind_incoming, &b_link, &process);
          host.register_packet_types(false);
          base::auto_acquire_t<session_permissions_packet_t> chosen(
              new session_permissions_packet_t(0));
          chosen->set(0, 1);   // input
          chosen->set(13, 9);  // restart
          host.set_requested_permissions(chosen);
          a_link.other_fiber = fiber::current();
          b_ready = true;
          session_loop_env_t env;
          env.incoming = true;
          env.machine = &machine;
          run_session_loop(host, env, raw_push_t());
        },
        "controlled");
    for (int i = 0; i < 500 && !b_ready; ++i) fiber::sleep(1);
    ASSERT_TRUE(b_ready);

    // The controlling machine's frontend answers what its host tells it.
    test::fake_services_t services;
    test::fake_steps_t steps;
    test::scripted_process_t frontend;
    frontend.on_send = [&](const test::sent_packet_t& sent) {
      if (sent.id() == 0x17) {  // the session runs: offer a restart
        test::deliver(frontend.source(),
                      new session_packet_1e_t(session_packet_1e_t::kind_request));
      } else if (sent.id() == 0x15) {
        token = sent.as<session_packet_15_t>()->data;
        test::deliver(frontend.source(),
                      new session_packet_1e_t(session_packet_1e_t::kind_complete_1));
      } else if (sent.id() == 0x14) {
        frontend_steps.push_back(sent.as<session_packet_14_t>()->step);
      }
    };
    session_host_t host(services, steps, host_request_t{});
    host.bind(session_kind_outgoing, &a_link, &frontend);
    host.register_packet_types(false);
    session_loop_env_t env;
    run_session_loop(host, env, raw_push_t());
    // The peer's end reached this side; the other loop is told to stop.
    fiber::post(a_link.other_fiber, fiber::msg_ref_t(new fiber::quit_msg_t()));
    b->join();

    // After the restart the controlling side presents the token once.
    test::fake_services_t after_services;
    after_services.store = &store_;
    test::fake_steps_t after_steps;
    test::scripted_peer_t peer;
    peer.info.client_id = 1001;
    peer.info.fingerprint = fingerprint;
    peer.on_push = [&](const test::sent_packet_t& sent) {
      if (sent.id() == 0x03 || sent.id() == 0x18) {
        test::deliver(peer.source(), new session_packet_1a_t(token, 2));
      }
    };
    test::fake_process_link_t process;
    session_host_t after(after_services, after_steps, host_request_t{});
    after.bind(session_kind_incoming, &peer, &process);
    logon = authenticate(after, auth_context_t{}, offer_password, true, false, nullptr);
  });

  ASSERT_EQ(token.size(), 16u);
  EXPECT_EQ(machine.calls, (std::vector<std::string>{"restart", "pending", "suspend"}));
  // Accepted (10) on the controlling side before the session's end.
  EXPECT_EQ(frontend_steps, (std::vector<std::uint8_t>{10}));
  EXPECT_EQ(logon, std::uint32_t{auth_token});
}

}  // namespace
}  // namespace app
