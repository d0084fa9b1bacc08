/*
 * Exercises the network apartment end to end by running a fake network service and two or more
 * machines as workers, each on a thread of its own. A typical test publishes a calc object on b,
 * fetches a proxy for it on a, and then calls through it, breaks the link, or feeds events
 * straight into a's connection listener. Results are read as connection use counts, export counts
 * and queue lengths on the apartments, and as acquire and release tallies on the service.
 * Apartment state belongs to its thread, so checks run inside the worker, and effects that cross
 * machines are polled for with eventually. Machines have to start after the service is published
 * and go before it is destroyed.
 */
#include "rpc/net/apartment/tqnet_apartment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "rpc/apartments/calc_test_util.h"
#include "rpc/core/except.h"
#include "rpc/net/apartment/fake_network_test_util.h"
#include "rpc/runtime/runtime_impl.h"

// Two machines in one process over the fake network service.

namespace quiver::test {
namespace {

// Two ids, so that a test can publish two separate objects on one machine, or ask for an id that
// nobody published.
constexpr guid_t calc_sid{0x7171, 1};
constexpr guid_t other_sid{0x7171, 2};

// Gives the code of the except_t that the call threw, or 0 when it returned normally, so comparing
// with a nonzero code also proves that it threw. Exceptions of other types pass through and fail
// the test.
std::uint32_t code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const except_t& e) {
    return e.code();
  }
  return 0;
}

// Runs `check` on the worker until it holds, at most about five seconds.
bool eventually(worker_t& worker, const std::function<bool()>& check) {
  for (int i = 0; i < 500; ++i) {
    bool held = false;
    // The check looks up the current thread's runtime and apartment, so it has to run on the
    // worker. The sleep is on the test thread instead, which leaves the worker free to handle
    // incoming messages between two checks.
    worker.run([&] { held = check(); });
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs what the apartments of this thread have queued.
void scope_runtime_step() { get_runtime()->step(); }

// Records each logout together with the apartment's busy count at that moment, which shows whether
// observers were called in the middle of an operation. net_apartment() finds the apartment of the
// calling thread, so the observer has to be told on the owner's thread.
class observer_t final : public object_t<i_rpc_address_observer_t> {
 public:
  void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t& logout) override {
    seen.push_back(logout);
    busy_when_told.push_back(net_apartment()->busy_count());
  }
  std::vector<quiver_impl::rpc_address_logout_t> seen;
  std::vector<int> busy_when_told;
};

class tqnet_listener_t final : public object_t<i_tqnet_listener_t> {
 public:
  void tqnet_connected(const std::uint64_t& id) override { connected.push_back(id); }
  void tqnet_disconnected() override { ++disconnected; }
  std::vector<std::uint64_t> connected;
  int disconnected = 0;
};

// Keeps the flags it is told and returns them unchanged, so that it only watches and does not
// alter the runtime's choice.
class flags_observer_t final : public object_t<quiver_impl::i_rpc_flags_t> {
 public:
  std::uint32_t set_flags(std::uint32_t flags) override {
    told.push_back(flags);
    return flags;
  }
  std::vector<std::uint32_t> told;
};

// The service thread and the two machines, in that order.
struct network_fixture_t {
  // The service hands out the ids in the order in which apartments register. The first goes to a
  // and the second to b, and a third serves a later machine or a second apartment of a. An id of 0
  // leaves that machine unregistered.
  explicit network_fixture_t(std::vector<std::uint64_t> ids = {id_a, id_b}) {
    quiver_impl::enable_tqnet_apartments();
    register_interface<calc_kit>();
    // The network object is created on the service's thread and put into the in-process storage
    // under the id that apartments look up while they are constructed. It has to be there before a
    // and b start, or their lookups would keep retrying.
    service = std::make_unique<worker_t>([this, ids] {
      network = base::auto_acquire_t<fake_network_t>(new fake_network_t());
      network->next_ids = ids;
      inproc_storage()->set_object(quiver_impl::tqnet_service_object_id,
                                   quiver_impl::i_tqnet_service_t::interface_id,
                                   static_cast<quiver_impl::i_tqnet_service_t*>(network.get()));
    });
    a = std::make_unique<worker_t>(std::function<void()>{}, flag_tqnet);
    b = std::make_unique<worker_t>(std::function<void()>{}, flag_tqnet);
  }
  ~network_fixture_t() {
    // The machines close first, while the service is still there to take their connections and
    // registrations back. Stopping the service comes last and does nothing if a test has already
    // done it.
    a.reset();
    b.reset();
    stop_service();
  }
  void stop_service() {
    if (!service) return;
    // The last reference held here is dropped on the service thread, where the object was made,
    // and before that thread's runtime ends. The misrouted check sits here so that it covers the
    // whole life of the network in every test that uses the fixture.
    service->run([this] {
      EXPECT_EQ(network->misrouted, 0);
      network.reset();
    });
    service.reset();
  }
  // On b: publishes a calc under the storage id; gives it.
  calc_t* publish_on_b(const guid_t& sid) {
    // The storage's reference keeps the object alive, so the returned plain pointer is usable only
    // while the object stays published on b.
    calc_t* calc = nullptr;
    b->run([&] {
      calc = new calc_t();
      EXPECT_TRUE(net_storage()->set_object(sid, i_calc_t::interface_id,
                                            unknown_ref_t(static_cast<i_calc_t*>(calc))));
    });
    return calc;
  }
  template <class F>
  auto on_service(F f) {
    // The result is default-constructed here and assigned on the service thread, so f has to
    // return a default-constructible value and not a reference. run waits for the lambda, which
    // makes it valid to capture locals by reference.
    decltype(f(*network)) out{};
    service->run([&] { out = f(*network); });
    return out;
  }

  base::auto_acquire_t<fake_network_t> network;
  std::unique_ptr<worker_t> service;
  std::unique_ptr<worker_t> a;
  std::unique_ptr<worker_t> b;
};

TEST(tqnet_apartment, calls_reach_the_peer_object_and_come_back) {
  network_fixture_t net;
  calc_t* served = net.publish_on_b(calc_sid);
  calc_ref_t calc;
  net.a->run([&] {
    auto apartment = net_apartment();
    EXPECT_EQ(apartment->get_kind(), quiver_impl::kind_tqnet);
    EXPECT_EQ(apartment->get_rpc_address().network_id, id_a);
    EXPECT_EQ(net_storage()->get_current_address(), id_a);
    EXPECT_TRUE(net_storage()->is_tqnet_connected());

    // The fetch takes a use of the connection to b for its own duration, and the proxy it yields
    // takes another. When the fetch is over one use is left, which is the count of 1 checked
    // below.
    calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    const auto proxy = query<i_proxy_t>(calc.get());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->get_object_ref().owner.network_id, id_b);
    EXPECT_EQ(calc->add(2, 40), 42u);
    EXPECT_EQ(calc->echo("over the network"), base::string_t("over the network"));
    EXPECT_EQ(code_of([&] { calc->fail(); }), rc::e_invalidarg);
    // A posted call has no reply, so its return says nothing about b having run it. The test
    // therefore waits for the note on the served object before reading it.
    calc->note("posted");
    EXPECT_EQ(apartment->connection_uses(id_b), 1u);
    // Not published there: empty, and the fetch's use is given back.
    EXPECT_FALSE(net_storage()->get_object(other_sid, id_b));
    EXPECT_EQ(apartment->connection_uses(id_b), 1u);
    EXPECT_EQ(net_storage()->get_tqnet_connection_info(unknown_ref_t(calc.get())).route, 2);
  });
  ASSERT_TRUE(served->wait_notes(1));
  EXPECT_EQ(served->notes[0], base::string_t("posted"));
  // b counts a's reference on the published object, holding one use of its link to a.
  net.b->run([&] {
    EXPECT_EQ(net_apartment()->exported_entries(), 1u);
    EXPECT_EQ(net_apartment()->connection_uses(id_a), 1u);
  });
  net.a->run([&] {
    // The peer calls back into an object of this machine while the call
    // waits; the reference it held comes back afterwards.
    const calc_ref_t mine(new calc_t());
    EXPECT_EQ(calc->call_back(mine, 9), 10u);
  });
  // b may give its reference to mine back after the reply has already ended the call, hence the
  // polling. While b holds the object, the export keeps a connection use of its own, and removing
  // the export returns it. The count then falls back to 1, the use of calc's proxy.
  EXPECT_TRUE(eventually(*net.a, [] {
    return net_apartment()->exported_entries() == 0 && net_apartment()->connection_uses(id_b) == 1;
  }));
  // The proxy belongs to a's apartment and has to be dropped on a's thread. Its release travels to
  // b, where removing the export also gives back b's last use of the link, so b ends with no
  // connection at all.
  net.a->run([&] { calc.reset(); });
  EXPECT_TRUE(eventually(*net.b, [] {
    return net_apartment()->exported_entries() == 0 && net_apartment()->connection_count() == 0;
  }));
}

TEST(tqnet_apartment, own_client_id_asks_the_service_and_opens_nothing) {
  network_fixture_t net;
  net.a->run([&] {
    const calc_ref_t mine(new calc_t());
    ASSERT_TRUE(
        net_storage()->set_object(calc_sid, i_calc_t::interface_id, unknown_ref_t(mine.get())));
    // An id that is already taken is refused with false, and the object published first stays in
    // place.
    EXPECT_FALSE(
        net_storage()->set_object(calc_sid, i_calc_t::interface_id, unknown_ref_t(mine.get())));
    const unknown_ref_t found = net_storage()->get_object(calc_sid, id_a);
    EXPECT_TRUE(found);
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
    EXPECT_TRUE(net_storage()->unset_object(calc_sid));
  });
  // A fetch that names the machine's own id is answered by the service, once here, and needs no
  // peer connection. That is why nothing was acquired.
  EXPECT_EQ(net.on_service([](fake_network_t& n) { return n.own_get_object; }), 1);
  EXPECT_EQ(net.on_service([](fake_network_t& n) { return n.acquired.size(); }), 0u);
}

TEST(tqnet_apartment, two_proxies_share_one_connection_released_once) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  net.publish_on_b(other_sid);
  calc_ref_t first, second;
  net.a->run([&] {
    first = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    second = query<i_calc_t>(net_storage()->get_object(other_sid, id_b).get());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Uses are counted per proxy while the connection is per peer: two proxies give 2 uses, but
    // the service sees a single acquire. Dropping the first proxy takes the count from 2 to 1 and
    // releases nothing; dropping the second takes it to 0 and gives the connection back.
    EXPECT_EQ(net_apartment()->connection_uses(id_b), 2u);
    EXPECT_EQ(net_apartment()->stub_entries(), 2u);
  });
  const auto pair_ab = std::make_pair(id_a, id_b);
  const auto pair_ba = std::make_pair(id_b, id_a);
  EXPECT_EQ(net.on_service([&](fake_network_t& n) { return n.acquired[pair_ab]; }), 1);
  net.a->run([&] {
    first.reset();
    EXPECT_EQ(net_apartment()->connection_uses(id_b), 1u);
  });
  EXPECT_EQ(net.on_service([&](fake_network_t& n) { return n.released[pair_ab]; }), 0);
  net.a->run([&] {
    second.reset();
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
  });
  EXPECT_TRUE(eventually(*net.service, [&] { return net.network->released[pair_ab] == 1; }));
  // The releases reached b, which dropped its references and its use of the link to a.
  EXPECT_TRUE(eventually(*net.b, [] { return net_apartment()->exported_entries() == 0; }));
  EXPECT_TRUE(eventually(*net.service, [&] { return net.network->released[pair_ba] == 1; }));
  // Read again after b has finished its own side, to show that b's release of its end did not make
  // a give its connection back a second time.
  EXPECT_EQ(net.on_service([&](fake_network_t& n) { return n.released[pair_ab]; }), 1);
}

TEST(tqnet_apartment, a_connection_end_fails_waiting_calls_and_tells_observers_once) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  net.publish_on_b(other_sid);
  base::auto_acquire_t<observer_t> observer(new observer_t());
  net.a->run([&] {
    const calc_ref_t first = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    const calc_ref_t second = query<i_calc_t>(net_storage()->get_object(other_sid, id_b).get());
    ASSERT_TRUE(first && second);
    query<quiver_impl::i_rpc_address_observable_t>(net_apartment_unknown().get())
        ->register_rpc_address_observer(observer.get());
    // Arms the fake so that the next frame, which carries the add call below, ends the link. The
    // call is then already waiting, so it fails with the result of the connection's end. A call
    // made afterwards fails earlier, at the route check, with a different code.
    net.service->run([&] { net.network->end_on_next_frame = true; });
    // The link breaks while the call waits for its reply.
    EXPECT_EQ(code_of([&] { first->add(1, 2); }), rc::socket_closed);
    EXPECT_FALSE(query<i_proxy_t>(first.get())->is_connected());
    EXPECT_FALSE(query<i_proxy_t>(second.get())->is_connected());
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
    EXPECT_EQ(net_apartment()->stub_entries(), 0u);
    // Both proxies had one owner: told once.
    ASSERT_EQ(observer->seen.size(), 1u);
    // The logout names the owner's address and carries the connection's result, so an observer can
    // tell which peer went and why.
    EXPECT_EQ(observer->seen[0].address.network_id, id_b);
    EXPECT_EQ(static_cast<std::uint32_t>(observer->seen[0].result), rc::socket_closed);
    // A later call has no route.
    EXPECT_EQ(code_of([&] { first->add(1, 2); }), rc::rpc_e_disconnected);
  });
  // b dropped the references a held.
  EXPECT_TRUE(eventually(*net.b, [] { return net_apartment()->exported_entries() == 0; }));
  // An ended connection is not given back.
  EXPECT_EQ(net.on_service([&](fake_network_t& n) { return n.released.size(); }), 0u);
}

TEST(tqnet_apartment, a_peer_address_logout_disconnects_its_proxies) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  base::auto_acquire_t<observer_t> observer(new observer_t());
  rpc_address_t owner;
  calc_ref_t calc;
  net.a->run([&] {
    calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    owner = query<i_proxy_t>(calc.get())->get_object_ref().owner;
    query<quiver_impl::i_rpc_address_observable_t>(net_apartment_unknown().get())
        ->register_rpc_address_observer(observer.get());
    // Another address of that machine: nothing happens.
    rpc_address_t other = owner;
    other.thread_id += 1;
    // The listener is called directly on a's thread. The address differs from the owner's only in
    // its thread id, so this shows that a logout has to match the whole address and not just the
    // machine.
    net_apartment()->tqnet_connection_rpc_address_logout(
        {other, static_cast<std::int32_t>(rc::rpc_e_disconnected)});
    scope_runtime_step();
    EXPECT_TRUE(query<i_proxy_t>(calc.get())->is_connected());
    EXPECT_TRUE(observer->seen.empty());
    net_apartment()->tqnet_connection_rpc_address_logout(
        {owner, static_cast<std::int32_t>(rc::rpc_e_disconnected)});
    // No step has run since the logout arrived, yet the proxy is already disconnected. Stopping
    // the proxies happens on arrival, while telling the observers waits for the queued event to
    // run in the step below.
    EXPECT_FALSE(query<i_proxy_t>(calc.get())->is_connected());
    // The last use went: the connection is given back.
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
    scope_runtime_step();
    ASSERT_EQ(observer->seen.size(), 1u);
    EXPECT_EQ(observer->seen[0].address, owner);
  });
}

TEST(tqnet_apartment, events_that_arrive_during_a_connection_acquire_wait_for_its_end) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  base::auto_acquire_t<observer_t> observer(new observer_t());
  net.a->run([&] {
    const calc_ref_t calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    const rpc_address_t owner = query<i_proxy_t>(calc.get())->get_object_ref().owner;
    query<quiver_impl::i_rpc_address_observable_t>(net_apartment_unknown().get())
        ->register_rpc_address_observer(observer.get());
    // While a's next acquire waits, b's apartment logs out.
    net.service->run([&] {
      net.network->on_acquire = [&] {
        net.network->on_acquire = nullptr;
        net.network->machines[id_a].listener->tqnet_connection_rpc_address_logout(
            {owner, static_cast<std::int32_t>(rc::rpc_e_disconnected)});
        // a takes the logout alone, before the acquire's answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      };
    });
    // No machine has the id 5555, so the acquire itself fails with socket_closed. What matters is
    // the time it spends waiting: b's logout arrives then, while the apartment is busy.
    EXPECT_EQ(code_of([&] { net_storage()->get_object(calc_sid, 5555); }), rc::socket_closed);
    // The proxy stopped at once; the rest waited in the queue.
    EXPECT_FALSE(query<i_proxy_t>(calc.get())->is_connected());
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
    // The one queued event is the rest of the logout, namely telling the observers. It was held
    // back because an operation that may wait was running, and it needs a turn of the runtime to
    // go on.
    EXPECT_EQ(net_apartment()->queued_events(), 1u);
    EXPECT_TRUE(observer->seen.empty());
    scope_runtime_step();
    EXPECT_EQ(net_apartment()->queued_events(), 0u);
    ASSERT_EQ(observer->seen.size(), 1u);
    // A busy count of 0 shows that the observer was called outside any waiting operation, so it
    // may itself call into the apartment without landing in the middle of one.
    EXPECT_EQ(observer->busy_when_told, std::vector<int>{0});
  });
}

TEST(tqnet_apartment, a_peers_messages_past_its_queue_bound_are_dropped_and_its_calls_fail) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  net.a->run([&] {
    const calc_ref_t calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    const auto apartment = net_apartment();
    // Queued and not yet run (no host turn): b's third message is refused,
    // with one notice however many follow; another peer has room of its own.
    apartment->set_queue_bound(2, 1024);
    const base::auto_blob_t junk("junk", 4);
    // With a bound of 2 messages, the first two are queued. The third is refused and adds one
    // overflow event, and the fourth is only counted as dropped. That gives 2 + 1 = 3 queued
    // events and 2 dropped messages.
    for (int i = 0; i < 4; ++i) apartment->tqnet_connection_receive(id_b, junk);
    EXPECT_EQ(apartment->queued_events(), 3u);
    EXPECT_EQ(apartment->dropped_messages(), 2u);
    // The bound is kept per peer, so a message from 5555 is queued although b's share is full, and
    // the queue grows from 3 to 4.
    apartment->tqnet_connection_receive(5555, junk);
    EXPECT_EQ(apartment->queued_events(), 4u);
    scope_runtime_step();
    EXPECT_EQ(apartment->queued_events(), 0u);
    // Once they ran, b's messages wait again.
    apartment->tqnet_connection_receive(id_b, junk);
    EXPECT_EQ(apartment->queued_events(), 1u);
    scope_runtime_step();
    EXPECT_EQ(apartment->dropped_messages(), 2u);

    // A reply refused at the bound fails its call rather than leaving it waiting.
    apartment->set_queue_bound(0, 0);
    // With a bound of 0 even the single reply is refused, which raises the dropped count from 2 to
    // 3. The overflow event then fails the waiting call with resource_error. The link itself is
    // intact, so the proxy stays connected and works once the bound is restored.
    EXPECT_EQ(code_of([&] { calc->add(1, 2); }), rc::resource_error);
    EXPECT_EQ(apartment->dropped_messages(), 3u);
    EXPECT_TRUE(query<i_proxy_t>(calc.get())->is_connected());
    apartment->set_queue_bound(quiver_impl::peer_backlog_t::default_max_messages,
                               quiver_impl::peer_backlog_t::default_max_bytes);
    EXPECT_EQ(calc->add(1, 2), 3u);
  });
}

TEST(tqnet_apartment, peer_ids_of_more_than_32_bits_and_zero_are_refused) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  net.a->run([&] {
    // The middle id has b's id in its low 32 bits, so cutting it down to 32 bits would quietly
    // reach b. The whole value has to be checked before it is used.
    for (const std::uint64_t peer :
         {std::uint64_t{0}, (std::uint64_t{1} << 32) | id_b, ~std::uint64_t{0}}) {
      EXPECT_EQ(code_of([&] { net_storage()->get_object(calc_sid, peer); }), rc::invalid_client_id)
          << peer;
    }
    // A reference naming such a machine gets no proxy and asks for no connection.
    const object_ref_t forged{rpc_address_t{1, 2, 0, std::uint64_t{1} << 40},
                              i_calc_t::interface_id, 0x1000, 0};
    EXPECT_FALSE(net_apartment()->acquire_rpc_stub(forged, true));
    EXPECT_EQ(net_apartment()->connection_count(), 0u);
  });
  EXPECT_EQ(net.on_service([](fake_network_t& n) { return n.acquired.size(); }), 0u);
}

TEST(tqnet_apartment, only_objects_published_for_the_network_are_answered) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  calc_ref_t hidden;
  object_ref_t forged;
  net.b->run([&] {
    hidden = calc_ref_t(new calc_t());
    forged.owner = net_apartment()->get_rpc_address();
    forged.iid = i_calc_t::interface_id;
    forged.object = reinterpret_cast<std::uintptr_t>(static_cast<i_calc_t*>(hidden.get()));
  });
  net.a->run([&] {
    const calc_ref_t published = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(published);
    EXPECT_EQ(published->add(2, 3), 5u);
    // A guessed word of an object b never published reaches nothing there.
    const calc_ref_t guessed =
        query<i_calc_t>(net_apartment()->acquire_rpc_stub(forged, true).get());
    ASSERT_TRUE(guessed);
    // The proxy can be made, since a cannot know what b has published, but b finds nothing behind
    // the word. The call comes back with an empty result, 0 instead of 5, and does not throw.
    EXPECT_EQ(guessed->add(2, 3), 0u);
    // Frames that do not decode are dropped, and calls go on.
    const std::uint8_t garbage[][6] = {{5, 0, 0, 0, 0, 0}, {5, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}};
    for (const auto& bytes : garbage) {
      net_apartment()->tqnet_connection_receive(id_b, base::auto_blob_t(bytes, sizeof(bytes)));
    }
    // An empty message is dropped in the same way as one that does not decode. The calls that
    // follow show that neither ends the connection.
    net_apartment()->tqnet_connection_receive(id_b, base::auto_blob_t());
    scope_runtime_step();
    EXPECT_EQ(net_apartment()->queued_events(), 0u);
    EXPECT_EQ(published->add(4, 5), 9u);
    // b counted only the published object.
    net.b->run([&] { EXPECT_EQ(net_apartment()->exported_entries(), 1u); });
  });
}

TEST(tqnet_apartment, a_machine_reaches_and_releases_only_what_was_exported_to_it) {
  constexpr std::uint64_t id_c = 1003;
  network_fixture_t net({id_a, id_b, id_c});
  // Started after the fixture's two machines, so it gets the third id. It is also declared after
  // the fixture and therefore goes away before the service does.
  worker_t c(std::function<void()>{}, flag_tqnet);
  rpc_address_t a_address, b_address;
  net.b->run([&] { b_address = net_apartment()->get_rpc_address(); });
  // a hands one object of its own to b alone.
  calc_ref_t mine;
  object_ref_t ref;
  rpc_ref_t held_by_b;
  net.a->run([&] {
    a_address = net_apartment()->get_rpc_address();
    mine = calc_ref_t(new calc_t());
    ref.owner = a_address;
    ref.iid = i_calc_t::interface_id;
    ref.object = reinterpret_cast<std::uintptr_t>(static_cast<i_calc_t*>(mine.get()));
    held_by_b = rpc_ref_t{ref.iid, ref.object, b_address};
    // Exporting the same object to the same peer twice keeps one entry with a count of 2. The
    // count is kept under the peer's address, which is what the later checks on b and c rely on.
    net_apartment()->export_rpc_ref(held_by_b, mine.get());
    net_apartment()->export_rpc_ref(held_by_b, mine.get());
    EXPECT_EQ(net_apartment()->exported_count(held_by_b), 2u);
  });
  calc_ref_t of_b;  // b's proxy keeps b's two references
  net.b->run([&] {
    // Passing false for copy makes the proxy take over the references that a has already counted
    // for b, instead of asking for another.
    of_b = query<i_calc_t>(net_apartment()->acquire_rpc_stub(ref, false).get());
    ASSERT_TRUE(of_b);
    EXPECT_EQ(of_b->add(2, 3), 5u);
  });
  // a talks to c too (replies go only where a holds a connection).
  c.run([&] {
    EXPECT_TRUE(net_storage()->set_object(calc_sid, i_calc_t::interface_id,
                                          unknown_ref_t(static_cast<i_calc_t*>(new calc_t()))));
  });
  calc_ref_t of_c;
  net.a->run([&] {
    of_c = query<i_calc_t>(net_storage()->get_object(calc_sid, id_c).get());
    ASSERT_TRUE(of_c);
    EXPECT_EQ(of_c->add(1, 1), 2u);
    EXPECT_EQ(net_apartment()->connection_uses(id_c), 1u);
  });
  c.run([&] {
    // The same word from c reaches nothing, and c cannot count or release
    // references in b's name.
    const calc_ref_t proxy = query<i_calc_t>(net_apartment()->acquire_rpc_stub(ref, true).get());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->add(2, 3), 0u);
    // The release names b as the holder but arrives over c's connection. The add that follows
    // waits for its reply on the same link, so a has handled the release by then, and the count of
    // 2 checked on a is not merely early.
    net_apartment()->post_release(held_by_b, a_address, 2);
    EXPECT_EQ(proxy->add(2, 3), 0u);  // after the release, in order
  });
  net.a->run([&] {
    scope_runtime_step();
    EXPECT_EQ(net_apartment()->exported_count(held_by_b), 2u);
    EXPECT_EQ(net_apartment()->exported_count(
                  rpc_ref_t{ref.iid, ref.object, rpc_address_t{0, 0, 0, id_c}}),
              0u);
    // Proxies are dropped on the threads of their own apartments, before c stops and before the
    // fixture takes the machines down.
    of_c.reset();
  });
  net.b->run([&] { of_b.reset(); });
  c.stop();
}

TEST(tqnet_apartment, objects_leave_the_machine_under_per_peer_handles) {
  network_fixture_t net;
  net.a->run([&] {
    const calc_ref_t mine(new calc_t());
    const auto address = reinterpret_cast<std::uintptr_t>(static_cast<i_calc_t*>(mine.get()));
    const auto apartment = net_apartment();
    // Only the network id of the receiver enters the word. Addresses (1, 2) and (7, 8) on b
    // therefore give the same handle, while machine 1003 gets another. For network id 0 or the
    // machine's own id the word stays the plain address.
    const std::uint64_t to_b = apartment->export_word(address, rpc_address_t{1, 2, 0, id_b});
    EXPECT_NE(to_b, address);
    EXPECT_NE(to_b, 0u);
    // The same object to the same machine keeps its handle; another machine gets another.
    EXPECT_EQ(apartment->export_word(address, rpc_address_t{7, 8, 0, id_b}), to_b);
    EXPECT_NE(apartment->export_word(address, rpc_address_t{1, 2, 0, 1003}), to_b);
    // Inside the machine an object is still its address.
    EXPECT_EQ(apartment->export_word(address, rpc_address_t{1, 2, 0, 0}), address);
    EXPECT_EQ(apartment->export_word(address, rpc_address_t{1, 2, 0, id_a}), address);
  });
}

TEST(tqnet_apartment, a_call_larger_than_a_frame_fails_at_once) {
  network_fixture_t net;
  net.publish_on_b(calc_sid);
  net.a->run([&] {
    const calc_ref_t calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    // The text alone is 1024 * 1024 - 64 = 1048512 bytes, so the call around it no longer fits in
    // a frame. It is refused before it is sent, which leaves the connection usable for the next
    // call.
    const std::string big(tqnet_apartment_t::max_message_bytes, 'x');
    EXPECT_EQ(code_of([&] { calc->echo(base::string_t(big.c_str())); }), rc::write_boundary_error);
    // What fits still goes, on the same connection.
    const std::string fits(tqnet_apartment_t::max_message_bytes / 2, 'y');
    EXPECT_EQ(calc->echo(base::string_t(fits.c_str())).length(), fits.size());
  });
}

TEST(tqnet_apartment, an_unregistered_machine_sends_nothing) {
  network_fixture_t net({0, id_b});
  net.publish_on_b(calc_sid);
  object_ref_t target;
  // An unregistered machine cannot fetch anything, so the reference to b's object is taken from
  // the service instead. This gives a a proxy with a real target and isolates the check made when
  // sending.
  target = net.on_service([](fake_network_t& n) { return n.storage_reference(id_b, calc_sid); });
  ASSERT_NE(target.object, 0u);
  base::auto_acquire_t<tqnet_listener_t> listener(new tqnet_listener_t());
  net.a->run([&] {
    EXPECT_FALSE(net_storage()->is_tqnet_connected());
    EXPECT_EQ(net_storage()->get_current_address(), 0u);
    EXPECT_EQ(code_of([&] { net_storage()->get_object(calc_sid, id_b); }), rc::tqnet_disconnected);
    const calc_ref_t calc = query<i_calc_t>(net_apartment()->acquire_rpc_stub(target, false).get());
    ASSERT_TRUE(calc);
    calc->note("dropped");  // returns normally
    EXPECT_EQ(code_of([&] { calc->add(1, 1); }), rc::tqnet_disconnected);
    // A posted call has nobody waiting for it, so by default it is dropped silently when there is
    // no registration. This switch makes it throw like a call that waits for a reply.
    get_runtime()->set_disconnect_throws(true);
    EXPECT_EQ(code_of([&] { calc->note("thrown"); }), rc::tqnet_disconnected);
    get_runtime()->set_disconnect_throws(false);
    net_storage()->reset_tqnet_listener(listener);
    net_storage()->tqnet_connect();
  });
  EXPECT_TRUE(eventually(*net.service, [&] { return net.network->reconnects == 1; }));
  const int frames = net.on_service([](fake_network_t& n) { return n.frames; });
  EXPECT_EQ(frames, 0);
  // The service reports the registration.
  net.service->run([&] { net.network->machines[0].service_listener->tqnet_connected(id_a); });
  EXPECT_TRUE(eventually(*net.a, [] { return net_storage()->get_current_address() == id_a; }));
  net.a->run([&] {
    EXPECT_TRUE(net_storage()->is_tqnet_connected());
    EXPECT_EQ(net_apartment()->get_rpc_address().network_id, id_a);
    ASSERT_EQ(listener->connected.size(), 1u);
    EXPECT_EQ(listener->connected[0], id_a);
    // The earlier request is the only one the service should see. The reconnect count is compared
    // with 1 again at the end of the test.
    net_storage()->tqnet_connect();  // registered: nothing posted
    // Registered now, but no connection to that machine: nothing is written.
    const calc_ref_t elsewhere(new calc_proxy_t(
        net_apartment().get(),
        object_ref_t{rpc_address_t{1, 2, 0, 77}, i_calc_t::interface_id, 0x10, 0}));
    EXPECT_EQ(code_of([&] { elsewhere->add(1, 1); }), rc::rpc_e_disconnected);
    // The same call now fails with sync_disabled instead of rpc_e_disconnected, so the flag is
    // checked before the route to the peer.
    get_runtime()->set_flags(get_runtime()->get_flags() | flag_sync_disabled);
    EXPECT_EQ(code_of([&] { elsewhere->add(1, 1); }), rc::sync_disabled);
    get_runtime()->set_flags(get_runtime()->get_flags() & ~flag_sync_disabled);
    net_storage()->reset_tqnet_listener({});
  });
  net.service->run([&] { net.network->machines[0].service_listener->tqnet_disconnected(); });
  EXPECT_TRUE(eventually(*net.a, [] { return !net_storage()->is_tqnet_connected(); }));
  EXPECT_EQ(listener->disconnected, 0);  // silenced
  EXPECT_EQ(net.on_service([](fake_network_t& n) { return n.reconnects; }), 1);
  EXPECT_EQ(net.on_service([](fake_network_t& n) { return n.frames; }), 0);
}

TEST(tqnet_apartment, the_service_going_away_drops_the_apartment) {
  network_fixture_t net;
  base::auto_acquire_t<flags_observer_t> observer(new flags_observer_t());
  net.a->run([&] {
    // Registered twice on purpose: the observer still has to be told only once when the service
    // goes.
    net_storage()->register_tqnet_service_observer(observer.get());
    net_storage()->register_tqnet_service_observer(observer.get());
  });
  net.stop_service();
  EXPECT_TRUE(eventually(*net.a, [] { return (get_runtime()->get_flags() & flag_tqnet) == 0; }));
  net.a->run([&] { EXPECT_FALSE(get_runtime()->get_tqnet_object_storage()); });
  ASSERT_EQ(observer->told.size(), 1u);
  EXPECT_EQ(observer->told[0] & flag_tqnet, 0u);
}

TEST(tqnet_apartment, dropping_the_apartment_gives_its_connections_back) {
  network_fixture_t net({id_a, id_b, id_a});
  net.publish_on_b(calc_sid);
  const auto pair_ab = std::make_pair(id_a, id_b);
  calc_ref_t calc;
  net.a->run([&] {
    calc = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(calc);
    // Clearing the flag closes the apartment while calc is still held. The proxy is cut off at
    // once and its connection goes back to the service without waiting for the proxy to be
    // dropped.
    get_runtime()->set_flags(get_runtime()->get_flags() & ~flag_tqnet);
    EXPECT_FALSE(get_runtime()->get_tqnet_object_storage());
    EXPECT_FALSE(query<i_proxy_t>(calc.get())->is_connected());
  });
  EXPECT_TRUE(eventually(*net.service, [&] { return net.network->released[pair_ab] == 1; }));
  // Frames for the closed apartment change nothing there.
  net.service->run([&] { net.network->end(id_a, id_b); });
  net.a->run([&] {
    // This proxy belongs to the closed apartment, whose connection has already been returned, so
    // dropping it must not release anything more. The later total of 2 is one release from the old
    // apartment and one from the new.
    calc.reset();
    // Set again, the flag makes a new apartment that registers anew.
    get_runtime()->set_flags(get_runtime()->get_flags() | flag_tqnet);
    ASSERT_TRUE(net_storage());
    EXPECT_EQ(net_storage()->get_current_address(), id_a);
    const calc_ref_t again = query<i_calc_t>(net_storage()->get_object(calc_sid, id_b).get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->add(20, 22), 42u);
  });
  // The new apartment's last proxy gave its own use back.
  EXPECT_TRUE(eventually(*net.service, [&] { return net.network->released[pair_ab] == 2; }));
}

TEST(tqnet_apartment, works_in_a_fiber_beside_the_service_fiber) {
  quiver_impl::enable_tqnet_apartments();
  register_interface<calc_kit>();
  fiber::scheduler_t scheduler;
  fiber::test::hang_guard_t guard(scheduler, std::chrono::seconds(20));
  base::auto_acquire_t<fake_network_t> network;
  std::atomic<bool> published{false};
  std::atomic<bool> peer_ready{false};
  std::atomic<std::uint64_t> peer_id{0};
  dispatcher_ref_t service_host;
  std::uint32_t sum = 0;
  // Starts at a value other than 0, so the final check for 0 also proves that the fiber got as far
  // as writing it.
  std::uint32_t left_after_call = 99;
  std::uint64_t own_id = 0;
  // The machine's fiber starts first: its lookup waits for the service fiber
  // on the same thread without stopping it.
  fiber::spawn(&scheduler, [&] {
    runtime_scope_t scope(flag_tqnet);
    own_id = net_storage()->get_current_address();
    // Waits up to about two seconds for the peer. fiber::sleep gives up only this fiber's turn, so
    // the service fiber on the same thread can go on and register the peer meanwhile.
    for (int i = 0; i < 400 && !peer_ready; ++i) fiber::sleep(5);
    const calc_ref_t calc =
        query<i_calc_t>(net_storage()->get_object(guid_t{0x7171, 9}, peer_id).get());
    if (calc) sum = calc->add(40, 2);
    // The reply ended the call with nothing queued behind it: no wake of
    // the apartment is left for the fiber.
    left_after_call = fiber::current()->message_count();
    // Ends the service fiber's run loop. Without it that fiber would never finish, scheduler.run()
    // would not return and the join below would hang.
    service_host->quit();
  });
  fiber::spawn(&scheduler, [&] {
    runtime_scope_t scope;
    network = base::auto_acquire_t<fake_network_t>(new fake_network_t());
    inproc_storage()->set_object(quiver_impl::tqnet_service_object_id,
                                 quiver_impl::i_tqnet_service_t::interface_id,
                                 static_cast<quiver_impl::i_tqnet_service_t*>(network.get()));
    service_host = scope.runtime()->get_host();
    // Set only after the service is in the storage, so the test thread does not start the peer
    // before there is something to find.
    published = true;
    scope.runtime()->run();
    network.reset();
  });
  std::thread scheduler_thread([&] { scheduler.run(); });
  for (int i = 0; i < 500 && !published; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    worker_t peer(
        [&] {
          net_storage()->set_object(guid_t{0x7171, 9}, i_calc_t::interface_id,
                                    unknown_ref_t(static_cast<i_calc_t*>(new calc_t())));
          peer_id = net_storage()->get_current_address();
        },
        flag_tqnet);
    peer_ready = true;
    // Joined inside the peer's scope, because the fiber calls an object that lives on the peer's
    // thread and the peer has to outlast that call.
    scheduler_thread.join();
  }
  EXPECT_EQ(sum, 42u);
  EXPECT_EQ(left_after_call, 0u);
  EXPECT_NE(own_id, 0u);
  EXPECT_NE(own_id, peer_id.load());
}

TEST(tqnet_apartment, without_a_service_the_runtime_does_not_open) {
  quiver_impl::enable_tqnet_apartments();
  // Three lookups one millisecond apart make the expected failure quick; the defaults would take
  // about 50 * 100 ms = 5 seconds. The setting outlives this test, so the defaults are put back
  // right after the check.
  quiver_impl::set_service_lookup(3, 1);
  EXPECT_EQ(code_of([] { runtime_scope_t scope(flag_tqnet); }), rc::rpc_apartment_not_exists);
  quiver_impl::set_service_lookup(50, 100);
  runtime_scope_t plain;  // nothing was left behind
  EXPECT_FALSE(get_runtime()->get_tqnet_object_storage());
}

}  // namespace
}  // namespace quiver::test
