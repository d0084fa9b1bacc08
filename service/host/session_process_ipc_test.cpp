// The start handshake over a real IPC link: the host on one fiber, a fake
// session process listening in the namespace on another.

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_process_table.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "app/ipc/ipc_test_util.h"
#include "base/process/named_event.h"
#include "fiber/scheduler.h"
#include "net/net_test_util.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_test_util.h"
#include "service/host/ipc_session_process_env.h"
#include "service/host/real_links.h"
#include "service/host/session_process_test_util.h"

namespace app {
namespace {

class session_process_ipc_test : public test::ipc_test_t {};

TEST_F(session_process_ipc_test, the_start_handshake_runs_in_order_over_a_real_link) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    std::vector<std::uint8_t> seen;
    base::string_t announced;
    base::string_t presented;
    bool listening = false;
    bool done = false;
    fiber::spawn_child(
        &scheduler,
        [&] {
          ipc_socket_t listener(0);
          listener.listen(ns, test::this_process());
          listening = true;
          ipc_socket_t link;
          if (!test::accept_host(ns, listener, link)) return;
          framed_packet_writer_t writer(&link, true);
          test::decode_start_handshake(writer);
          for (int i = 0; i < 20 && !done; ++i) {
            const fiber::msg_ref_t msg = tqnet::test::receive_matching(
                [&](const fiber::msg_ref_t& m) {
                  return fiber::msg_cast<tqnet::packet_msg_base_t>(m) != nullptr;
                },
                5000);
            if (!msg) break;
            if (auto ticket = tqnet::packet_from<session_ticket_packet_t>(msg, &writer)) {
              seen.push_back(0xa1);
              presented = ticket->secret.to_hex();
            } else if (tqnet::packet_from<session_start_packet_t>(msg, &writer)) {
              seen.push_back(0x02);
              writer.send(session_permissions_packet_t(session_permissions_packet_t::kind_changed));
            } else if (auto answer =
                           tqnet::packet_from<session_permissions_packet_t>(msg, &writer)) {
              seen.push_back(0x2c);
              writer.send(session_packet_0c_t(user_identity_t(), capabilities_t{0x55, 0, 0, 0, 0},
                                              tqnet::connection_flags_t(), tqnet::feature_word_t(),
                                              string_map_t()));
            } else if (tqnet::packet_from<peer_connection_packet_t>(msg, &writer)) {
              seen.push_back(0x10);
              done = true;
            }
          }
        },
        "session process");
    for (int i = 0; i < 100 && !listening; ++i) fiber::sleep(10);
    ASSERT_TRUE(listening);

    test::fake_services_t services;
    test::fake_steps_t steps;
    test::fake_peer_link_t peer;
    ipc_process_channel_t process;
    host_request_t request;
    session_host_t host(services, steps, request);
    host.bind(session_kind_incoming, &peer, &process.link);
    host.register_packet_types(false);
    host.set_session_uid(1000);
    int starts = 0;
    ipc_session_process_env_t env(
        ns, process.socket, process.writer,
        [&starts](std::uint32_t, bool) {
          ++starts;
          return static_cast<std::int32_t>(base::current_pid());
        },
        [&announced](std::uint32_t uid, const base::auto_acquire_t<tqnet::packet_t>& packet) {
          EXPECT_EQ(uid, 1000u);
          const auto* announce = dynamic_cast<const session_announce_packet_t*>(packet.get());
          if (announce != nullptr) announced = announce->secret.to_hex();
          return announce != nullptr;
        });
    ASSERT_TRUE(new_session_process(host, env, false));
    for (int i = 0; i < 200 && !done; ++i) fiber::sleep(10);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0xa1, 0x02, 0x2c, 0x10}));
    // The link presents what the backend was told of, a secret of its own.
    EXPECT_EQ(presented, announced);
    EXPECT_EQ(announced.length(), 2 * session_secret_size);
    EXPECT_EQ(host.local_capabilities().bits, 0x55u);
    ASSERT_EQ(test::ids_of(peer.pushed), (std::vector<std::uint8_t>{0x20}));
    env.disconnect();
  });
}

// The event an elevated start waits on, as the backend signals it: one
// signal is taken once, and the service's wait never blocks for long.
TEST_F(session_process_ipc_test, the_backend_started_signal_is_taken_once) {
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    ipc_socket_t socket(4);
    framed_packet_writer_t writer(&socket, true);
    ipc_session_process_env_t env(ns, socket, writer, nullptr, nullptr);
    const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
    const std::unique_ptr<i_backend_started_t> started = env.watch_backend_started(uid);
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->take());
    {
      // The backend's side, as it opens the event of its own user.
      base::named_event_t backend;
      ASSERT_TRUE(backend.open_shared(ns.scope().backend_started(uid),
                                      base::named_event_t::owner_only, uid));
      backend.signal();
    }
    EXPECT_TRUE(started->take());
    EXPECT_FALSE(started->take());
    // Another user's event is another one.
    base::named_event_t other;
    ASSERT_TRUE(other.open(ns.scope().backend_started(uid + 1)));
    other.signal();
    EXPECT_FALSE(started->take());
  });
}

// Another user's process that the table lists as the backend of the
// session user, and that listens as a backend does, is neither taken for
// that backend nor linked to: no ticket and no session start ever reach it.
TEST_F(session_process_ipc_test, a_backend_entry_of_another_users_process_is_not_the_sessions) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  constexpr std::uint32_t session_uid = 1000;
  ipc_namespace_t ns;
  ASSERT_TRUE(ns.create(prefix_, true));
  const base::string_t prefix = prefix_;
  test::child_t impostor([prefix] {
    if (!test::become_other_user()) return false;
    static ipc_namespace_t own;
    static ipc_connect_queue_t queue;
    return own.open(prefix, true) && queue.listen(own.scope(), test::this_process());
  });
  ASSERT_TRUE(impostor.result());
  // The table says it is the session user's backend: a hint gone wrong (or
  // written by whoever could), which the kernel's word overrules.
  ipc_process_table_t table(ns.table_bytes());
  ipc_table_entry_t& entry = table.at(ipc_process_table_t::entry_count - 1);
  entry.role = ipc_role_backend;
  entry.user_id = session_uid;
  entry.pid = impostor.pid();
  entry.state = ipc_entry_self;
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_socket_t socket(4);
    framed_packet_writer_t writer(&socket, true);
    ipc_session_process_env_t env(ns, socket, writer, nullptr, nullptr);
    EXPECT_EQ(env.backend_of(session_uid), 0);
    EXPECT_FALSE(env.connect(static_cast<std::int32_t>(impostor.pid()), session_uid));
    EXPECT_FALSE(socket.verified_peer());
  });
}

}  // namespace
}  // namespace app
