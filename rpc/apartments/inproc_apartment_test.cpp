/*
 * Exercises in-process calls end to end with a calc object published on one thread and called from
 * others. Most tests publish it on a worker, fetch it by id in a second runtime and check what
 * comes back through the proxy. They also cover reference counts per client, targets that are
 * absent or closed, callbacks during a waiting call, and lookups on the publishing thread. The
 * tests share one calc id in process-wide storage, so each relies on the earlier publication
 * having been withdrawn.
 */
#include "rpc/apartments/inproc_apartment.h"

#include <gtest/gtest.h>

#include "rpc/apartments/calc_test_util.h"

namespace quiver::test {
namespace {

constexpr guid_t calc_id{0x1111, 0x2222};

TEST(inproc_apartment, send_and_post_across_threads) {
  calc_t* served = nullptr;
  worker_t server([&] {
    served = new calc_t();
    ASSERT_TRUE(inproc_storage()->set_object(calc_id, i_calc_t::interface_id,
                                             static_cast<i_calc_t*>(served)));
  });
  runtime_scope_t scope;
  const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
  ASSERT_TRUE(calc);
  EXPECT_TRUE(query<i_proxy_t>(calc.get()));
  EXPECT_EQ(calc->add(2, 40), 42u);
  EXPECT_EQ(calc->echo("hello"), base::string_t("hello"));
  calc->note("one");
  calc->note("two");
  // The two notes are posted without waiting for them to run, so the test must wait until both
  // have arrived before it reads the list, which also shows that their order was kept.
  ASSERT_TRUE(served->wait_notes(2));
  EXPECT_EQ(served->notes[0], base::string_t("one"));
  EXPECT_EQ(served->notes[1], base::string_t("two"));
  // A failing call carries its code back.
  try {
    calc->fail();
    FAIL() << "no exception";
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::e_invalidarg);
  }
  // Run on the server's thread, because the publishing apartment keeps its own count of published
  // objects.
  server.run([] { EXPECT_TRUE(inproc_storage()->unset_object(calc_id)); });
}

TEST(inproc_apartment, a_thread_without_runtime_has_no_mailbox) {
  register_interface<calc_kit>();
  runtime_scope_t scope;
  auto apartment = inproc_apartment();
  // No apartment is registered under this thread id. Acquiring a proxy still succeeds; the missing
  // mailbox shows only when a call needs an answer.
  object_ref_t ref{rpc_address_t{0x7ffffff0u, 0, 0, 0}, i_calc_t::interface_id, 0x1234, 0};
  calc_ref_t proxy = query<i_calc_t>(apartment->acquire_rpc_stub(ref, true).get());
  ASSERT_TRUE(proxy);
  try {
    proxy->add(1, 2);
    FAIL() << "no exception";
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::rpc_e_disconnected);
  }
  proxy->note("dropped");  // silently dropped
}

TEST(inproc_apartment, two_clients_get_a_proxy_each_and_one_count_each) {
  rpc_address_t publisher;
  worker_t server([&] {
    auto* calc = new calc_t();
    inproc_storage()->set_object(calc_id, i_calc_t::interface_id, static_cast<i_calc_t*>(calc));
    publisher = inproc_apartment()->get_rpc_address();
  });
  rpc_address_t client_a, client_b;
  calc_ref_t held_a, held_b;
  worker_t a([&] {
    held_a = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
    held_a = query<i_calc_t>(
        inproc_storage()->get_object(calc_id).get());  // same proxy, no second acquire
    client_a = inproc_apartment()->get_rpc_address();
  });
  worker_t b([&] {
    held_b = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
    client_b = inproc_apartment()->get_rpc_address();
  });
  ASSERT_TRUE(held_a && held_b);
  // Each client thread has its own apartment and therefore its own proxy, even though both lead to
  // the same object.
  EXPECT_NE(held_a.get(), held_b.get());
  a.run([&] { EXPECT_EQ(held_a->add(1, 1), 2u); });
  b.run([&] { EXPECT_EQ(held_b->add(2, 2), 4u); });
  server.run([&] {
    auto apartment = inproc_apartment();
    // Exports are recorded per client address, so one object held by two clients makes two
    // entries.
    EXPECT_EQ(apartment->exported_entries(), 2u);
    for (const rpc_address_t& client : {client_a, client_b}) {
      const object_ref_t ref = {};
      (void)ref;
      std::uint32_t total = 0;
      // The published interface, counted once for each client.
      calc_ref_t object = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
      // On the publishing thread get_object returns the object itself, so this cast rebuilds the
      // very interface address under which the clients' references were counted.
      total = apartment->exported_count(rpc_ref_t{
          i_calc_t::interface_id,
          reinterpret_cast<std::uintptr_t>(static_cast<i_calc_t*>(object.get())), client});
      EXPECT_EQ(total, 1u);
    }
  });
  // Releasing the proxies gives the references back.
  a.run([&] { held_a.reset(); });
  b.run([&] { held_b.reset(); });
  // Both proxies were reset on their own threads, and the entries are expected to disappear
  // altogether rather than stay with a zero count.
  server.run([] { EXPECT_EQ(inproc_apartment()->exported_entries(), 0u); });
}

// A server thread publishes a calc, serves the client's acquire when
// `serve_acquire` (so that its close logs the client out) or not, and closes;
// the client's next call gives the code it failed with.
std::uint32_t call_after_the_target_closed(bool serve_acquire) {
  register_interface<calc_kit>();
  std::mutex m;
  std::condition_variable cv;
  // The two threads move in lockstep: 1 means the object is published, 2 that the client holds a
  // proxy, and 3 that the server's runtime is gone.
  int stage = 0;
  auto advance = [&](int to) {
    std::lock_guard guard(m);
    stage = to;
    cv.notify_all();
  };
  auto await = [&](int at) {
    std::unique_lock guard(m);
    // Testing for at least the wanted stage lets a thread that arrives late pass, because stages
    // only grow. The time limit turns a stuck peer into a failed expectation instead of a hang.
    return cv.wait_for(guard, std::chrono::seconds(5), [&] { return stage >= at; });
  };
  std::thread server([&] {
    {
      runtime_scope_t scope;
      inproc_storage()->set_object(calc_id, i_calc_t::interface_id,
                                   static_cast<i_calc_t*>(new calc_t()));
      advance(1);
      EXPECT_TRUE(await(2));
      if (serve_acquire) scope.runtime()->step();  // counts the client's reference
    }
    // Announced after the inner scope has ended, so the client's call cannot reach an apartment
    // that is still open.
    advance(3);
  });
  // A call that returns normally leaves 0 here, which the callers' comparison with the disconnect
  // code then reports as a failure.
  std::uint32_t code = 0;
  EXPECT_TRUE(await(1));
  {
    runtime_scope_t scope;
    const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
    EXPECT_TRUE(calc);
    advance(2);
    EXPECT_TRUE(await(3));
    try {
      if (calc) calc->echo("waits");
    } catch (const except_t& e) {
      code = e.code();
    }
  }
  server.join();
  return code;
}

TEST(inproc_apartment, closing_the_target_ends_a_waiting_send) {
  // The closed server's logout tells the client.
  EXPECT_EQ(call_after_the_target_closed(true), rc::rpc_e_disconnected);
}

TEST(inproc_apartment, a_target_closed_before_it_served_anything_fails_the_call) {
  // No logout: the closed mailbox itself refuses the call.
  EXPECT_EQ(call_after_the_target_closed(false), rc::rpc_e_disconnected);
}

TEST(inproc_apartment, a_nested_callback_during_a_send_completes) {
  calc_ref_t served;
  worker_t server([&] {
    auto* calc = new calc_t();
    inproc_storage()->set_object(calc_id, i_calc_t::interface_id, static_cast<i_calc_t*>(calc));
  });
  runtime_scope_t scope;
  const calc_ref_t remote = query<i_calc_t>(inproc_storage()->get_object(calc_id).get());
  calc_ref_t mine(new calc_t());
  // The server calls back into this thread's object while this thread waits.
  EXPECT_EQ(remote->call_back(mine, 9), 10u);
  // A plain call after the nested one checks that the wait left the connection usable.
  EXPECT_EQ(remote->add(1, 2), 3u);
}

TEST(inproc_apartment, same_thread_reference_resolves_to_the_object) {
  register_interface<calc_kit>();
  runtime_scope_t scope;
  calc_ref_t mine(new calc_t());
  auto storage = inproc_storage();
  ASSERT_TRUE(storage->set_object(calc_id, i_calc_t::interface_id, mine.get()));
  // Equal pointers show that no proxy stands between an object and its own thread.
  EXPECT_EQ(query<i_calc_t>(storage->get_object(calc_id).get()).get(), mine.get());
  // A second publication under the same id is refused and leaves the first in place.
  EXPECT_FALSE(storage->set_object(calc_id, i_calc_t::interface_id, mine.get()));
  // A proxy cannot be published; create_rpc_stub always makes a proxy.
  unknown_ref_t stub = storage->create_rpc_stub(mine.get(), i_calc_t::interface_id);
  ASSERT_TRUE(query<i_proxy_t>(stub.get()));
  EXPECT_THROW(storage->set_object(guid_t{9, 9}, i_calc_t::interface_id, stub.get()), except_t);
  // The stub leads back to this same thread, so the call must be served by the thread that is
  // waiting for it.
  EXPECT_EQ(query<i_calc_t>(stub.get())->add(3, 4), 7u);
  EXPECT_TRUE(storage->unset_object(calc_id));
  // The first call removed the entry, so the second finds nothing and reports false.
  EXPECT_FALSE(storage->unset_object(calc_id));
}

}  // namespace
}  // namespace quiver::test
