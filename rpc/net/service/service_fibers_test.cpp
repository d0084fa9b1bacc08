/*
 * Runs the RPC service end to end on the fibers of one scheduler, with a fake net joining machines
 * that stand for client ids such as 5 and 9. Each test puts its steps into a body that run_fibers
 * carries out and leaves the outcomes in locals, which are checked after the fibers are done.
 * Those locals start at values that fail the checks, so a body that an ASSERT leaves early cannot
 * pass. Dials, refusals and closes happen on other fibers, so the bodies wait for their effects
 * with wait_until.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "relay/link/relay_test_util.h"
#include "rpc/net/service/service_fiber_test_util.h"

namespace quiver_impl::test {
namespace {

using namespace std::chrono_literals;

class service_fibers_test : public service_test_t {
 protected:
  // Matches a whole log line anywhere in the log, so it tells that something happened, not when or
  // how often.
  static bool logged(const fake_net_t& net, const std::string& line) {
    return std::find(net.log.begin(), net.log.end(), line) != net.log.end();
  }
};

// The two services are published under different ids so that find_service can tell them apart
// within one process.
const guid_t id_a{5, 5};
const guid_t id_b{9, 9};

// Follows one connection through its life: shared by two acquires, kept over a short release, kept
// again because the far side refuses to close, then dropped by both sides and dialled anew.
TEST_F(service_fibers_test, shared_connection_release_delay_and_close_negotiation) {
  fake_net_t net;
  machine_t a(net, 5, id_a);
  machine_t b(net, 9, id_b);
  // Set before start, because the service fiber works on a copy of the settings taken when it
  // begins.
  a.handle.settings().release_delay_ms = 30;
  b.handle.settings().release_delay_ms = 30;
  bool shared = false, far_entry = false, kept = false, refused = false, cancelled = false;
  bool gone = false, told = false, dialled_again = false;
  connection_info_t info;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    b.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle) && is_running(b.handle); }));
    service_core_t& core_a = a.handle.service()->core();
    service_core_t& core_b = b.handle.service()->core();
    quiver::runtime_scope_t scope(0);
    const tqnet_service_ref_t service_a = find_service(id_a);
    const tqnet_service_ref_t service_b = find_service(id_b);
    ASSERT_TRUE(service_a && service_b);
    const base::auto_acquire_t<listener_t> listener(new listener_t());
    const quiver::rpc_address_t me = own_address();

    // The second call finds the entry made by the first and dials nothing. Both come from the same
    // address, so the entry counts one user.
    const auto first = service_a->acquire_connection(9, me, listener);
    const auto second = service_a->acquire_connection(9, me, listener);
    shared = first && second && net.started == 1 && core_a.table().at(9).users.size() == 1;
    // The accepting side registers the connection under the dialler's id, although nobody has
    // acquired it there yet.
    far_entry = core_b.has_entry(5);
    info = quiver::query<i_tqnet_connection_info_t>(service_a.get())->get_connection_info(9);

    // Released and acquired again within the delay: the expiry finds a user.
    service_a->release_connection(9, me);
    service_a->acquire_connection(9, me, listener);
    // 80 ms outlasts the release delay of 30 ms, so the timer started by the release has expired
    // before the entry is looked at.
    fiber::sleep(80);
    kept = core_a.has_entry(9) && !core_a.is_closing(9) && net.started == 1;

    // The far side uses the connection: a's close request is refused.
    service_b->acquire_connection(5, me, listener);
    service_a->release_connection(9, me);
    refused = wait_until([&] { return logged(net, "reject 9>5"); });
    // A refused close must both lift the closing mark and leave the entry usable, so the two are
    // checked together.
    cancelled = wait_until([&] { return !core_a.is_closing(9); }) && core_a.has_entry(9);

    // Now b lets go too: its close request finds a idle, and both drop it.
    service_b->release_connection(5, me);
    gone = wait_until([&] { return core_a.table().empty() && core_b.table().empty(); });
    told = wait_until([&] { return !listener->closed.empty(); }) &&
           listener->closed.front() ==
               std::make_pair(std::uint64_t{9}, static_cast<std::int32_t>(rc::socket_closed));
    // With the entry gone the acquire has to dial, which takes the count of started dials from 1
    // to 2.
    dialled_again = service_a->acquire_connection(9, me, listener) && net.started == 2;
  };
  run_fibers(body);
  EXPECT_TRUE(shared);
  EXPECT_TRUE(far_entry);
  EXPECT_EQ(info.route, 1);
  EXPECT_EQ(info.cipher, base::string_t("cipher"));
  EXPECT_TRUE(kept);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(gone);
  EXPECT_TRUE(told);
  EXPECT_TRUE(dialled_again);
  // Both directions appear: 5's request was the refused one, 9's the one that went through.
  EXPECT_TRUE(logged(net, "close request 5>9"));
  EXPECT_TRUE(logged(net, "close request 9>5"));
}

// Two machines dial each other at the same moment, and both callers must still get a connection,
// with a single one left between the machines.
TEST_F(service_fibers_test, crossing_dials_leave_the_connection_dialled_by_the_smaller_id) {
  fake_net_t net;
  // Holding the dials makes them cross. Otherwise the first could finish early, and the second
  // caller would find its entry and never dial.
  net.hold = 2;
  machine_t a(net, 5, id_a);
  machine_t b(net, 9, id_b);
  std::uint32_t codes[2] = {1, 1};
  bool got[2] = {false, false};
  int done = 0;
  bool one_each = false;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    b.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle) && is_running(b.handle); }));
    auto client = [&](int i, guid_t service_id, std::uint64_t peer) {
      // An acquire blocks its caller until the dial ends, so each client needs a fiber of its own.
      // The parameters are captured by value since they are gone when the fiber runs; the rest
      // outlives it because the body waits for both.
      fiber::spawn(fiber::current_scheduler(), [&, i, service_id, peer] {
        quiver::runtime_scope_t scope(0);
        const base::auto_acquire_t<listener_t> listener(new listener_t());
        const tqnet_service_ref_t service = find_service(service_id);
        codes[i] = code_of([&] {
          got[i] = static_cast<bool>(service->acquire_connection(peer, own_address(), listener));
        });
        // Counted after the results are stored, and also when the acquire threw, since code_of
        // turns the exception into a code.
        ++done;
      });
    };
    client(0, id_a, 9);
    client(1, id_b, 5);
    ASSERT_TRUE(wait_until([&] { return done == 2; }, 5000));
    const service_core_t& core_a = a.handle.service()->core();
    const service_core_t& core_b = b.handle.service()->core();
    // The dial that lost must leave neither a second entry nor a dialing mark on its side.
    one_each = core_a.table().size() == 1 && core_a.has_entry(9) && core_b.table().size() == 1 &&
               core_b.has_entry(5) && !core_a.is_dialing(9) && !core_b.is_dialing(5);
  };
  run_fibers(body);
  EXPECT_EQ(codes[0], 0u);
  EXPECT_EQ(codes[1], 0u);
  EXPECT_TRUE(got[0]);
  EXPECT_TRUE(got[1]);
  EXPECT_TRUE(one_each);
  // Both dials really started, so the single entry on each side comes from settling the crossing,
  // not from sharing one dial.
  EXPECT_EQ(net.started, 2);
  // 9's hello was turned down at 5; 5's was taken at 9.
  EXPECT_TRUE(logged(net, "hello of 9 refused at 5"));
  EXPECT_FALSE(logged(net, "hello of 5 refused at 9"));
}

// Each way a dial can fail must give the caller its own code, and the core must look afterwards as
// if nobody had dialled.
TEST_F(service_fibers_test, failed_dials_reach_the_caller_and_leave_no_mark) {
  fake_net_t net;
  net.connect_codes[7] = static_cast<std::int32_t>(rc::client_id_offline);
  // Peer 8 rejects the dial, but the caller sees a timeout: after a rejection the service waits,
  // here 20 ms, for a connection from the other side, and none comes.
  net.connect_codes[8] = static_cast<std::int32_t>(rc::connection_rejected);
  machine_t a(net, 5, id_a);
  // Built with false, this machine never counts as registered, so its acquire fails with
  // rpc_e_disconnected before the peer is looked at.
  machine_t offline(net, 6, guid_t{6, 6}, false);
  a.handle.settings().rejected_wait_ms = 20;
  std::vector<std::uint32_t> codes;
  bool poked = false, unmarked = false;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    offline.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle) && is_running(offline.handle); }));
    quiver::runtime_scope_t scope(0);
    const tqnet_service_ref_t service = find_service(id_a);
    const tqnet_service_ref_t unregistered = find_service(guid_t{6, 6});
    const quiver::rpc_address_t me = own_address();
    // 0x100000007 has 7 in its low 32 bits; it must be refused as invalid, not cut down and
    // dialled as 7. Peer 11 has neither a code nor a machine and counts as offline.
    for (std::uint64_t peer :
         {std::uint64_t{7}, std::uint64_t{0x100000007}, std::uint64_t{8}, std::uint64_t{11}}) {
      codes.push_back(code_of([&] { service->acquire_connection(peer, me, {}); }));
    }
    codes.push_back(code_of([&] { unregistered->acquire_connection(5, me, {}); }));
    // A reconnect must reach the provider while it is unregistered, as that is when it is needed.
    unregistered->tqnet_reconnect();
    poked = wait_until([&] { return offline.provider->pokes == 1; });
    const service_core_t& core = a.handle.service()->core();
    unmarked =
        !core.is_dialing(7) && !core.is_dialing(8) && !core.is_dialing(11) && core.table().empty();
  };
  run_fibers(body);
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{rc::client_id_offline, rc::invalid_client_id,
                                               rc::rpc_e_timeout, rc::client_id_offline,
                                               rc::rpc_e_disconnected}));
  EXPECT_TRUE(poked);
  EXPECT_TRUE(unmarked);
}

TEST_F(service_fibers_test, acquires_nested_in_waiting_acquires_are_bounded) {
  fake_net_t net;
  net.hold = 1000;  // every dial waits until let go
  machine_t a(net, 5, id_a);
  // Two calls more than the bound allows: the first max_nesting are held in their dials and the
  // last two refused, so done reaches 1 and then 2 before anything is let go.
  constexpr int clients = tqnet_service_t::max_nesting + 2;
  std::vector<std::uint32_t> codes(clients, 1);
  int done = 0;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle); }));
    for (int i = 0; i < clients; ++i) {
      // Pointers are captured because i and these locals end with each round while the fiber lives
      // on; codes is never resized, so they stay valid.
      std::uint32_t* code = &codes[i];
      int* finished = &done;
      // Each client takes another peer, so each call starts a dial of its own and net.started
      // counts the waiting calls.
      const std::uint64_t peer = 20 + static_cast<std::uint64_t>(i);
      fiber::spawn(fiber::current_scheduler(), [code, finished, peer] {
        quiver::runtime_scope_t scope(0);
        const tqnet_service_ref_t service = find_service(id_a);
        *code = code_of([&] { service->acquire_connection(peer, own_address(), {}); });
        ++*finished;
      });
      // One at a time: each call comes in while the earlier ones wait.
      if (i < tqnet_service_t::max_nesting) {
        EXPECT_TRUE(wait_until([&] { return net.started == i + 1; }));
      } else {
        // Beyond the bound: refused at once, while the others still wait.
        EXPECT_TRUE(wait_until([&] { return done == i + 1 - tqnet_service_t::max_nesting; }));
      }
    }
    net.let_go = true;
    // A call served inside another's wait has to return before the outer one can go on, so the
    // acquires finish from the innermost outwards.
    EXPECT_TRUE(wait_until([&] { return done == clients; }, 5000));
  };
  run_fibers(body);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), rc::resource_error), 2);
  // No machine has an id from 20 on, so the held dials end as offline once they are let go.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), rc::client_id_offline),
            tqnet_service_t::max_nesting);
}

// Covers the accepting side: b turns a away until its list names 5.
TEST_F(service_fibers_test, only_peers_listed_in_the_setting_may_connect) {
  fake_net_t net;
  machine_t a(net, 5, id_a);
  machine_t b(net, 9, id_b);
  // b decides by its configuration's list.
  b.handle.settings().admits = nullptr;
  const auto store = tqnet::test::settings_store(std::string(admitted_peers_key) + "=7, 8\n");
  std::uint32_t refused = 0, admitted = 1;
  bool unregistered = false;
  const auto body = [&] {
    a.handle.start(nullptr, nullptr, nullptr);
    // Only b gets the store, so a's own admits setting stays in force and lets it dial 9.
    b.handle.start(nullptr, store.get(), nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle) && is_running(b.handle); }));
    quiver::runtime_scope_t scope(0);
    const tqnet_service_ref_t service = find_service(id_a);
    refused = code_of([&] { service->acquire_connection(9, own_address(), {}); });
    unregistered = b.handle.service()->core().table().empty();
    // The list is read again for each peer, so the change counts for the next dial without a
    // restart. Entries may be parted by a blank or, as in the first list, by a comma.
    store->set(6, base::string_t(admitted_peers_key), base::string_t("7 5"));
    admitted = code_of([&] { service->acquire_connection(9, own_address(), {}); });
  };
  run_fibers(body);
  // The dialler learns only that the socket closed; a refusal by its own list gives
  // client_id_blocked instead, as the next test shows.
  EXPECT_EQ(refused, rc::socket_closed);
  EXPECT_TRUE(unregistered);
  EXPECT_EQ(admitted, 0u);
}

// Covers the dialling side: the same list that guards incoming connections also limits whom a may
// dial.
TEST_F(service_fibers_test, a_dial_goes_only_to_admitted_peers) {
  fake_net_t net;
  machine_t a(net, 5, id_a);
  machine_t b(net, 9, id_b);
  // a would take 9's calls only after its list names it.
  a.handle.settings().admits = nullptr;
  const auto store = tqnet::test::settings_store(std::string(admitted_peers_key) + "=7\n");
  std::uint32_t refused = 0, admitted = 1;
  bool untouched = false;
  const auto body = [&] {
    a.handle.start(nullptr, store.get(), nullptr);
    b.handle.start(nullptr, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return is_running(a.handle) && is_running(b.handle); }));
    quiver::runtime_scope_t scope(0);
    const tqnet_service_ref_t service = find_service(id_a);
    refused = code_of([&] { service->acquire_connection(9, own_address(), {}); });
    // a refuses by itself, so b must not have registered anything.
    untouched = b.handle.service()->core().table().empty();
    store->set(6, base::string_t(admitted_peers_key), base::string_t("7 9"));
    admitted = code_of([&] { service->acquire_connection(9, own_address(), {}); });
  };
  run_fibers(body);
  EXPECT_EQ(refused, rc::client_id_blocked);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(admitted, 0u);
}

}  // namespace
}  // namespace quiver_impl::test
