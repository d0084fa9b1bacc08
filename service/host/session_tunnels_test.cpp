// The session's tunnels in the service over two hosts whose peer links
// cross: what one side pushes goes through the wire form and the packet
// types the other side's tunnels registered on its link.

#include "service/host/session_tunnels.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/wire/data_reader.h"
#include "fiber/test_helpers.h"
#include "netservices/tunnel/tunnel_test_util.h"
#include "platform/child_process_test_util.h"
#include "protocol/service/packet_registrations.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_test_util.h"

namespace app {
namespace {

// Delivery is synchronous: a push on one side runs the other side's take before it returns, on the
// pusher's own fiber.
class crossed_link_t : public test::fake_peer_link_t {
 public:
  void add_packet_type(const service_packet_type_t& type, bool raw_copy) override {
    fake_peer_link_t::add_packet_type(type, raw_copy);
    table.register_type(type);
  }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    // The base call comes first because it records the packet; the bytes decoded below are read
    // back from that record.
    fake_peer_link_t::push(packet, queue);
    // Until both pointers are set a push is only recorded, which also lets a test cut the link
    // again by clearing receiver.
    if (other == nullptr || receiver == nullptr) return;
    const std::vector<std::uint8_t>& bytes = pushed.back().bytes;
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The receiver's own table does the decoding, and the message carries the receiver's own link
    // as its source, the same pointer its tunnels get from source(). A type that only the sender
    // registered therefore yields no message here.
    const fiber::msg_ref_t msg = other->table.decode(const_cast<void*>(other->source()), reader);
    ASSERT_TRUE(msg) << "packet 0x" << std::hex << unsigned{bytes[0]} << " not registered";
    EXPECT_TRUE(receiver->take(msg));
  }
  service_packet_table_t table;
  crossed_link_t* other = nullptr;
  i_tcp_tunnels_t* receiver = nullptr;
};

// The host is declared last because it takes references to the members above it, so it is built
// after them and destroyed before them.
struct side_t {
  side_t(config::config_provider_t* provider, bool incoming) {
    services.store = provider;
    // Binding has to precede the making of a session_tunnels_t, whose constructor registers its
    // packet types on the bound peer link.
    host.bind(incoming ? session_kind_incoming : session_kind_outgoing, &peer, &process);
    host.set_session_uid(1000);
  }
  test::fake_services_t services;
  test::fake_steps_t steps;
  crossed_link_t peer;
  test::fake_process_link_t process;
  host_request_t request;
  session_host_t host{services, steps, request};
};

// Gives the ids in decimal and in order of registration, each followed by a space: 0x33 to 0x36
// become "51 52 53 54 ".
std::string tunnel_ids(const crossed_link_t& link) {
  std::string ids;
  for (const auto& type : link.types) ids += std::to_string(type.first) + " ";
  return ids;
}

TEST(session_tunnels, a_forward_rule_runs_between_two_hosts_and_the_script_goes_to_the_frontend) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    test::memory_store_t settings;
    settings.set("tq.features.tcp_tun", "true");
    std::uint16_t echo_port = 0;
    fiber::fiber_ref_t echo = test::echo_server(echo_port);
    // The port stays 0 until the echo fiber has set it, and the forward rule below needs the real
    // number.
    ASSERT_TRUE(test::eventually([&] { return echo_port != 0; }));
    // Declared outside the block so that it outlives both sides and can still be read once they
    // are gone.
    tunnel_budget_t service_tunnels(tunnel_service_connections);
    {
      side_t controlling(&settings.store, false);
      side_t controlled(&settings.store, true);
      // Must be set before the tunnels are made, since their constructor takes the budget from the
      // host's services.
      controlled.services.tunnels = &service_tunnels;
      session_tunnels_t out(controlling.host, false);
      session_tunnels_t in(controlled.host, true);
      EXPECT_EQ(tunnel_ids(controlling.peer), "51 52 53 54 ");
      EXPECT_EQ(tunnel_ids(controlled.peer), "51 52 53 54 ");
      // The links are crossed only after both constructors ran, so each table already knows the
      // four types when the first packet arrives.
      controlling.peer.other = &controlled.peer;
      controlling.peer.receiver = &in;
      controlled.peer.other = &controlling.peer;
      controlled.peer.receiver = &out;

      const permission_state_t granted(1 | 2 | 8);
      in.permission(granted);
      out.permission(granted);
      const std::uint16_t port = test::free_port();
      tcp_tunnel_map_t map;
      map.forward.set(port, {"localhost", echo_port});
      startup_script_config_t script;
      script.enabled = true;
      script.script = "echo up";
      // Both states are checked without a wait, because a crossed push is handled by the other
      // controller before it returns.
      out.rules(tunnel_setup_packet_t(map, script));
      ASSERT_EQ(out.controller().state(), tcp_tunnel_t::state_running);
      ASSERT_EQ(in.controller().state(), tcp_tunnel_t::state_serving);
      // The script goes to the session user's frontend (0x54), not run here.
      ASSERT_EQ(controlling.services.to_processes.size(), 1u);
      EXPECT_EQ(controlling.services.to_processes[0].role, session_host_t::frontend_role);
      EXPECT_EQ(controlling.services.to_processes[0].sub_id, 1000u);
      EXPECT_EQ(controlling.services.to_processes[0].packet.id(), 0x54);
      // Only the side that was given the rules hands a script to its frontend; the serving side
      // starts none.
      EXPECT_TRUE(controlled.services.to_processes.empty());

      tqnet::tcp_socket_ref_t client;
      // A connection attempt may fail at first, so it is repeated until one succeeds; the client
      // variable keeps the last attempt.
      ASSERT_TRUE(test::eventually([&] {
        client = test::connect_to_quietly(port);
        return client != nullptr;
      }));
      const std::string sent = "through the session's tunnel";
      ASSERT_TRUE(result_is_success(client->write_all(sent.data(), sent.size(), 5000)));
      std::string got(sent.size(), '\0');
      // Reads exactly as many bytes as were sent, so an echo arriving in pieces still compares as
      // a whole.
      ASSERT_TRUE(result_is_success(client->read_all(got.data(), got.size(), 5000)));
      EXPECT_EQ(got, sent);
      // The connection holds its place in the service's bound (the wait
      // above may have left one more that is ending).
      EXPECT_TRUE(test::eventually([&] { return service_tunnels.open() == 1; }));
      // Data and connection packets in queue 2, the request in queue 3.
      for (const auto& pushed : controlling.peer.pushed) {
        // 0x36 is 54, the last of the registered ids. The loop looks at the controlling side's
        // pushes only.
        EXPECT_EQ(pushed.queue, pushed.id() == 0x36 ? 3u : 2u) << unsigned{pushed.id()};
      }
      // Locals go in reverse order, so in is destroyed before out. With the receivers still set, a
      // packet pushed by out while it stops would call take on a destroyed object.
      controlling.peer.receiver = nullptr;
      controlled.peer.receiver = nullptr;
    }
    // Destroying both sides has to give back the place that the open connection held, hence 1
    // before and 0 here.
    EXPECT_EQ(service_tunnels.open(), 0u);
    echo->join();
  });
}

TEST(session_tunnels, switched_off_by_the_machines_setting) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    // The second value cannot be read as a boolean, so the setting falls back to the constructor's
    // default of false and ends in the same state as the first.
    for (const char* value : {"false", "no boolean"}) {
      SCOPED_TRACE(value);
      test::memory_store_t settings;
      settings.set("tq.features.tcp_tun", value);
      side_t controlling(&settings.store, false);
      session_tunnels_t out(controlling.host, false);
      EXPECT_EQ(out.controller().state(), tcp_tunnel_t::state_off);
      // The grant and the rules are still delivered, to show that neither of them wakes a
      // controller that is off: nothing may reach the peer link.
      out.permission(permission_state_t(1 | 2 | 8));
      tcp_tunnel_map_t map;
      map.forward.set(test::free_port(), {"localhost", 22});
      out.rules(tunnel_setup_packet_t(map, startup_script_config_t()));
      EXPECT_TRUE(controlling.peer.pushed.empty());
    }
  });
}

TEST(session_tunnels, the_script_a_frontend_names_is_ended_only_as_the_session_users) {
  fiber::test::run_in_fiber([] {
    for (const bool own : {true, false}) {
      SCOPED_TRACE(own);
      char program[] = "/bin/sleep";
      char seconds[] = "30";
      char* argv[] = {program, seconds, nullptr};
      char* envp[] = {nullptr};
      // The child sleeps for 30 seconds, far longer than the checks need, so if it ends earlier a
      // signal did it.
      const pid_t child = platform::test::start_child_dying_with_parent(program, argv, envp, true);
      ASSERT_GT(child, 0);
      test::fake_host_t fake(session_kind_outgoing);
      const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
      // The session's user is either the one running the test, who also owns the child, or the
      // next uid up. With uid 1000 the second round uses 1001, and stop_script must refuse.
      fake.host.set_session_uid(static_cast<std::int32_t>(own ? uid : uid + 1));
      fake.host.set_script_process(base::upid_t(static_cast<std::uint32_t>(child)));
      EXPECT_EQ(fake.host.stop_script(), own);
      int status = 0;
      if (!own) {
        // Still running: nobody signalled it.
        EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
        ::kill(child, SIGKILL);
      }
      // This blocking wait also reaps the child in both rounds, so none is left as a zombie.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status));
      // The signal tells who ended the child: SIGTERM comes from stop_script, SIGKILL from the
      // test itself after the refusal.
      EXPECT_EQ(WTERMSIG(status), own ? SIGTERM : SIGKILL);
    }
  });
}

}  // namespace
}  // namespace app
