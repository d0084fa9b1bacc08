/*
 * Runs the storage logic against a fake apartment, service and connection, so no thread or network
 * is needed for most of it. Tests set public members such as client_id, closing and the
 * connection's answer, call the storage, and then read what the fakes recorded. The number of uses
 * must be back at zero after a fetch, whichever way it ended. One test starts a real runtime,
 * because it needs a genuine proxy.
 */
#include "rpc/net/apartment/object_storage.h"

#include <gtest/gtest.h>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/core/except.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/service/storage_table.h"

namespace quiver_impl {
namespace {

namespace rc = quiver::rc;
using quiver::object_ref_t;
using quiver::rpc_address_t;
using quiver::unknown_ref_t;

// Entries go into a storage_table_t, so results for duplicate and removed ids come from that table
// and not from canned answers.
class fake_service_t final : public quiver::object_t<i_tqnet_service_t, i_tqnet_connection_info_t> {
 public:
  std::uint64_t register_client(const rpc_address_t&, const service_listener_ref_t&,
                                const connection_listener_ref_t&) override {
    return 0;
  }
  bool set_storage_object(const guid_t& id, const storage_entry_t& entry) override {
    // Recorded before the table decides, so a refused publish overwrites it too.
    last_entry = entry;
    return table.set(id, entry);
  }
  bool unset_storage_object(const guid_t& id) override { return table.unset(id); }
  unknown_ref_t get_object(const guid_t& id) override {
    ++get_object_calls;
    return table.get_object(id);
  }
  tqnet_connection_ref_t acquire_connection(const std::uint64_t&, const rpc_address_t&,
                                            const connection_listener_ref_t&) override {
    // Connections reach the storage through take_connection_use of the fake apartment, so this one
    // can stay empty.
    return {};
  }
  void release_connection(const std::uint64_t&, const rpc_address_t&) override {}
  void tqnet_reconnect() override { ++reconnects; }
  connection_info_t get_connection_info(const std::uint64_t& peer) override {
    return {1, false, base::string_t::format("peer %llu", static_cast<unsigned long long>(peer)),
            ""};
  }

  storage_table_t table;
  storage_entry_t last_entry;
  int get_object_calls = 0;
  int reconnects = 0;
};

class fake_connection_t final : public quiver::object_t<i_tqnet_connection_t> {
 public:
  object_ref_t get_storage_object(const guid_t&) override {
    // The storage id is ignored: the test sets the answer, or makes the request throw, before it
    // calls the storage.
    if (fail) throw quiver::except_t(rc::socket_closed);
    return answer;
  }
  void post(const base::auto_blob_t&) override {}
  object_ref_t answer;
  bool fail = false;
};

// Supplies the state that the storage asks its apartment for. Members are public so that a test
// can change the registration or the closing state between two calls.
class fake_apartment_t final : public quiver::counted_object_t<tqnet_object_storage_t> {
 public:
  i_unknown_t* query_interface(const guid_t& id) override {
    // find returns a bare pointer; the reference for the caller is added here, and just when the
    // id is known.
    i_unknown_t* found = find(id);
    if (found != nullptr) found->add_ref();
    return found;
  }
  i_unknown_t* find(const guid_t& id) {
    if (id == quiver::base_interface_id || id == i_tqnet_object_storage_t::interface_id) {
      // Both ids go through the storage interface, so they give the same pointer.
      return static_cast<i_tqnet_object_storage_t*>(this);
    }
    return nullptr;
  }
  // Accepts any thread, so these tests say nothing about the owner check.
  void storage_owner_check(const char*) override {}
  void storage_closed_check(const char* name) override {
    if (closing) {
      logger_.error("%s: apartment closed", name);
      throw quiver::except_t(rc::rpc_apartment_closed);
    }
  }
  bool storage_closing() override { return closing; }
  std::uint64_t registered_client_id() override { return client_id; }
  // Three fixed parts and the current client id: with client_id 0x77 a test can write the own
  // address as {11, 22, 33, 0x77}.
  rpc_address_t completed_own_address() override { return {11, 22, 33, client_id}; }
  tqnet_service_ref_t storage_service() override { return service; }
  base::auto_acquire_t<quiver_debug::i_tqnet_connection_lifecycle_t> storage_lifecycle() override {
    // Empty on purpose of the expiry test, which expects true when no lifecycle is there.
    return {};
  }
  tqnet_connection_ref_t take_connection_use(std::uint64_t) override {
    // Raised by a take and lowered by a release, so a value other than 0 after a call means that
    // the two did not pair.
    ++uses;
    return connection;
  }
  void release_connection_use(std::uint64_t) override { --uses; }
  unknown_ref_t make_peer_stub(const object_ref_t& ref) override {
    // Kept so that a test can tell a stub was requested, and for which reference.
    stubbed = ref;
    return unknown_ref_t(new test_object_t());
  }

  struct test_object_t final : quiver::object_t<quiver::i_base_t> {};

  bool closing = false;
  std::uint64_t client_id = 0;
  base::auto_acquire_t<fake_service_t> service{new fake_service_t()};
  base::auto_acquire_t<fake_connection_t> connection{new fake_connection_t()};
  int uses = 0;
  object_ref_t stubbed;
};

// Gives the code of an except_t, or 0 if the call returned normally. Other exceptions pass through
// and fail the test.
std::uint32_t code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const quiver::except_t& e) {
    return e.code();
  }
  return 0;
}

// The steps build on each other: the word published at the start is used again by the later
// fetches, and the withdrawal comes last.
TEST(tqnet_object_storage, publish_and_fetch_paths) {
  base::auto_acquire_t<fake_apartment_t> a(new fake_apartment_t());
  const guid_t sid{1, 2};
  const guid_t iid{3, 4};
  const unknown_ref_t object(new fake_apartment_t::test_object_t());

  // An empty object is refused before the service is asked, so the id stays free for the publish
  // below.
  EXPECT_FALSE(a->set_object(sid, iid, {}));
  a->client_id = 0x77;
  ASSERT_TRUE(a->set_object(sid, iid, object));
  // Copied now, because the refused publish further down replaces last_entry.
  const object_ref_t published = a->service->last_entry.reference;
  EXPECT_EQ(published.owner, (rpc_address_t{11, 22, 33, 0x77}));
  EXPECT_EQ(published.iid, iid);
  // A word of its own, never the object's address.
  EXPECT_NE(published.object, 0u);
  EXPECT_NE(published.object, reinterpret_cast<std::uintptr_t>(object.get()));
  // The id is taken, so another object is refused and the table must still give the first one.
  EXPECT_FALSE(a->set_object(sid, iid, unknown_ref_t(new fake_apartment_t::test_object_t())));
  EXPECT_EQ(a->service->table.get_object(sid), object);

  // Unregistered, zero and oversized peer ids.
  a->client_id = 0;
  // Peer 5 is a valid id, so the code shows that the registration is checked before the peer.
  EXPECT_EQ(code_of([&] { a->get_object(sid, 5); }), rc::tqnet_disconnected);
  a->client_id = 0x77;
  EXPECT_EQ(code_of([&] { a->get_object(sid, 0); }), rc::invalid_client_id);
  // The low 32 bits of this id are 5; cutting it to 32 bits would wrongly reach peer 5.
  EXPECT_EQ(code_of([&] { a->get_object(sid, 0x100000005ull); }), rc::invalid_client_id);
  EXPECT_EQ(a->uses, 0);

  // The own client id asks the service and opens no connection.
  EXPECT_EQ(a->get_object(sid, 0x77), object);
  EXPECT_EQ(a->service->get_object_calls, 1);
  EXPECT_EQ(a->uses, 0);

  // A peer's object becomes a stub; the use taken for the request ends.
  a->connection->answer = {{1, 2, 3, 0x99}, iid, 0x5000, 0};
  EXPECT_TRUE(a->get_object(sid, 0x99));
  // The stub must be asked for with the peer's reference unchanged.
  EXPECT_EQ(a->stubbed, a->connection->answer);
  EXPECT_EQ(a->uses, 0);
  // A peer answers only for its own objects: another machine's, or one
  // without a machine, gives nothing and no stub.
  a->stubbed = {};
  // The peer is 0x99 and this machine 0x77, so 0x55 stands for a third machine and 0 for none;
  // neither may lead to a stub.
  for (const std::uint64_t owner : {0x55ull, 0ull}) {
    a->connection->answer = {{1, 2, 3, owner}, iid, 0x5000, 0};
    EXPECT_FALSE(a->get_object(sid, 0x99)) << owner;
    EXPECT_EQ(a->stubbed, object_ref_t{}) << owner;
    EXPECT_EQ(a->uses, 0);
  }
  // Nothing published there.
  a->connection->answer = {};
  EXPECT_FALSE(a->get_object(sid, 0x99));
  // A reference naming this apartment gives only what it published.
  a->connection->answer = {{11, 22, 33, 0x77}, iid, 0xdead0000, 0};
  // The address is this apartment's own, but the word was not handed out by it, so the lookup
  // finds nothing.
  EXPECT_FALSE(a->get_object(sid, 0x99));
  a->connection->answer.object = published.object;
  // With the published word, the same address gives back the local object itself and not a stub.
  EXPECT_EQ(a->get_object(sid, 0x99), object);
  // The same machine, another apartment: nothing.
  a->connection->answer.owner.thread_id = 12;
  // One changed part of the address is enough to refuse, although the word is still a published
  // one.
  EXPECT_FALSE(a->get_object(sid, 0x99));
  // A failing request passes its code on and still ends the use.
  a->connection->fail = true;
  EXPECT_EQ(code_of([&] { a->get_object(sid, 0x99); }), rc::socket_closed);
  // The exception leaves get_object after the use was taken, so the release has to happen while
  // the stack unwinds.
  EXPECT_EQ(a->uses, 0);

  EXPECT_TRUE(a->unset_object(sid));
  // The second call finds the id gone from the service's table and reports false.
  EXPECT_FALSE(a->unset_object(sid));
  // Without this the request would throw again and the lookup of the withdrawn word would not be
  // reached.
  a->connection->fail = false;
  a->connection->answer = {{11, 22, 33, 0x77}, iid, published.object, 0};
  EXPECT_FALSE(a->get_object(sid, 0x99));  // withdrawn
}

// Walks one apartment from unregistered to registered to closing. client_id starts at 0, which is
// what makes it unregistered at first.
TEST(tqnet_object_storage, registration_closing_and_observers) {
  base::auto_acquire_t<fake_apartment_t> a(new fake_apartment_t());
  EXPECT_EQ(a->get_current_address(), 0u);
  EXPECT_FALSE(a->is_tqnet_connected());
  a->tqnet_connect();
  EXPECT_EQ(a->service->reconnects, 1);
  a->client_id = 4;
  a->tqnet_connect();  // registered: nothing is posted
  EXPECT_EQ(a->service->reconnects, 1);
  EXPECT_TRUE(a->is_tqnet_connected());
  EXPECT_EQ(a->get_current_address(), 4u);
  EXPECT_EQ(a->get_tqnet_connection_info(9).peer_address, "peer 9");
  // A local object is no proxy, so the answer is a default one and the service is not asked.
  EXPECT_EQ(
      a->get_tqnet_connection_info(unknown_ref_t(new fake_apartment_t::test_object_t())).route, 0);
  EXPECT_TRUE(a->is_connection_expired(9));  // no lifecycle: treated as gone

  struct flags_t final : quiver::object_t<i_rpc_flags_t> {
    std::uint32_t set_flags(std::uint32_t f) override { return seen = f; }
    std::uint32_t seen = 0;
  };
  base::auto_acquire_t<flags_t> observer(new flags_t());
  a->register_tqnet_service_observer(observer.get());
  // Registered twice to show that one entry results, which the single removal below then clears.
  a->register_tqnet_service_observer(observer.get());
  EXPECT_EQ(a->service_observer_count(), 1u);
  a->tell_service_observers(0x5);
  EXPECT_EQ(observer->seen, 0x5u);
  a->remove_tqnet_service_observer(observer.get());
  EXPECT_EQ(a->service_observer_count(), 0u);

  a->closing = true;
  // client_id is still 4 here, so closing alone makes the answer false.
  EXPECT_FALSE(a->is_tqnet_connected());
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { a->get_current_address(); }, [&] { a->tqnet_connect(); },
           [&] {
             a->get_object({1, 2}, 9);
           },
           [&] {
             // An empty object would normally give false; the exception shows that the closed
             // check comes before the argument is looked at.
             a->set_object({1, 2}, {3, 4}, {});
           },
           [&] {
             a->unset_object({1, 2});
           },
           [&] { a->is_connection_expired(9); }, [&] { a->reset_tqnet_listener({}); }}) {
    EXPECT_EQ(code_of(call), rc::rpc_apartment_closed);
  }
}

TEST(tqnet_object_storage, proxies_are_not_published) {
  // Declared first and so destroyed last, after the proxy and the apartment reference that depend
  // on the runtime.
  quiver::runtime_scope_t scope;
  register_all_transport_interfaces();
  auto apartment = quiver::get_runtime()->get_rpc_apartment(kind_inproc);
  // The owner's network id is 0, which is where the text "peer 0" below comes from.
  const object_ref_t ref{rpc_address_t{0x7ffffff3u, 0, 0, 0}, quiver::base_interface_id, 0x10, 0};
  const unknown_ref_t proxy = apartment->acquire_rpc_stub(ref, true);
  ASSERT_TRUE(proxy);
  base::auto_acquire_t<fake_apartment_t> a(new fake_apartment_t());
  a->client_id = 1;
  EXPECT_FALSE(a->set_object({1, 2}, {3, 4}, proxy));
  // Still empty, as the refusal comes before the service is asked.
  EXPECT_EQ(a->service->table.size(), 0u);
  // A proxy's connection information is that of its owner's machine.
  EXPECT_EQ(a->get_tqnet_connection_info(proxy).peer_address, "peer 0");
  query<quiver::i_proxy_t>(proxy.get())->disconnect();
}

}  // namespace
}  // namespace quiver_impl
