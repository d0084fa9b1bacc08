#include "rpc/net/service/service_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/core/except.h"

namespace quiver_impl {
namespace {

namespace rc = quiver::rc;
using quiver::rpc_address_t;

class fake_connection_t final
    : public quiver::object_t<i_tqnet_service_connection_t, i_tqnet_connection_t> {
 public:
  void add_listener(const rpc_address_t&, const connection_listener_ref_t&) override {
    calls.push_back("add");
  }
  void remove_listener(const rpc_address_t&) override {}
  void set_listeners(const connection_listener_map_t&) override {}
  void close(bool now) override { calls.push_back(now ? "close now" : "close request"); }
  void reject_close() override { calls.push_back("reject"); }
  quiver::object_ref_t get_storage_object(const guid_t&) override { return {}; }
  void post(const base::auto_blob_t&) override {}
  std::vector<std::string> calls;
};
using connection_ref_t = base::auto_acquire_t<fake_connection_t>;

// Joins services in one process: a dial offers the connection to the
// dialled service, as its handshake would.
struct machine_t;
struct network_t {
  std::map<std::uint64_t, machine_t*> machines;
  int dials = 0;
};

struct machine_t final : i_tqnet_transport_t {
  machine_t(network_t& net, std::uint64_t id)
      : net(net), id(id), service(new tqnet_service_t(this)) {
    net.machines[id] = this;
    service->on_registration_changed(true, id);
  }
  bool is_registered() override { return registered; }
  service_connection_ref_t dial(std::uint64_t peer) override {
    ++net.dials;
    if (fail_code != 0) throw quiver::except_t(fail_code);
    const auto found = net.machines.find(peer);
    if (found == net.machines.end()) throw quiver::except_t(rc::client_id_offline);
    connection_ref_t mine(new fake_connection_t());
    connection_ref_t theirs(new fake_connection_t());
    if (found->second->service->offer_incoming(id, theirs)) return mine;
    // Rejected: the peer's own crossing connection may have registered here.
    if (service->core().has_entry(peer)) return {};
    throw quiver::except_t(rc::connection_rejected);
  }
  bool serve_once() override {
    if (!pending_step) return false;
    auto step = std::move(pending_step);
    pending_step = nullptr;
    step();
    return true;
  }
  std::uint64_t start_release_timer(std::uint32_t delay) override {
    delays.push_back(delay);
    return next_timer++;
  }
  void reconnect() override { ++reconnects; }

  fake_connection_t* connection_to(std::uint64_t peer) {
    return static_cast<fake_connection_t*>(service->core().table().at(peer).connection.get());
  }

  network_t& net;
  std::uint64_t id;
  base::auto_acquire_t<tqnet_service_t> service;
  bool registered = true;
  std::uint32_t fail_code = 0;
  std::function<void()> pending_step;
  std::vector<std::uint32_t> delays;
  std::uint64_t next_timer = 1;
  int reconnects = 0;
};

const rpc_address_t client_a{1, 100, 0, 0};
const rpc_address_t client_b{2, 100, 0, 0};

TEST(tqnet_service, shared_connection_release_delay_and_expiry) {
  network_t net;
  machine_t a(net, 5);
  machine_t b(net, 9);
  const auto first = a.service->acquire_connection(9, client_a, {});
  const auto second = a.service->acquire_connection(9, client_b, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(net.dials, 1);
  EXPECT_TRUE(b.service->core().has_entry(5));

  a.service->release_connection(9, client_a);
  a.service->release_connection(9, client_b);
  ASSERT_EQ(a.delays, (std::vector<std::uint32_t>{30000}));
  // Acquired again within the delay: kept.
  a.service->acquire_connection(9, client_a, {});
  a.service->on_timer(1);
  EXPECT_FALSE(a.service->is_connection_expired(9));
  a.service->release_connection(9, client_a);
  a.service->on_timer(2);
  EXPECT_TRUE(a.service->is_connection_expired(9));
  EXPECT_EQ(a.connection_to(9)->calls.back(), "close request");

  // The peer still uses its side: it refuses, and an acquire waiting on the
  // closing peer gets the same connection once the refusal is in.
  b.service->acquire_connection(5, client_a, {});
  b.service->close_requested(5);
  EXPECT_EQ(b.connection_to(5)->calls.back(), "reject");
  a.pending_step = [&] { a.service->close_cancelled(9); };
  EXPECT_EQ(a.service->acquire_connection(9, client_a, {}).get(),
            static_cast<i_tqnet_connection_t*>(a.connection_to(9)));
  EXPECT_EQ(net.dials, 1);
  EXPECT_EQ(a.service->get_connection_info(9).route, 0);
}

TEST(tqnet_service, crossing_dials_keep_the_smaller_ids_connection) {
  network_t net;
  machine_t a(net, 5);
  machine_t b(net, 9);
  // 9 starts dialing 5 while 5 dials 9: 5's connection is accepted at 9.
  ASSERT_TRUE(b.service->core().begin_dial(5));
  ASSERT_TRUE(a.service->acquire_connection(9, client_a, {}));
  EXPECT_TRUE(b.service->core().has_entry(5));
  // 9's own dial is refused by 5, yet its acquire succeeds through 5's connection.
  b.service->core().dial_failed(5);
  const auto through = b.service->acquire_connection(5, client_b, {});
  ASSERT_TRUE(through);
  EXPECT_EQ(b.service->core().table().size(), 1u);
  EXPECT_EQ(a.service->core().table().size(), 1u);
  EXPECT_FALSE(b.service->core().is_dialing(5));
}

TEST(tqnet_service, failures_reach_the_caller) {
  network_t net;
  machine_t a(net, 5);
  auto code_of = [](const std::function<void()>& f) -> std::uint32_t {
    try {
      f();
    } catch (const quiver::except_t& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(code_of([&] { a.service->acquire_connection(7, client_a, {}); }),
            rc::client_id_offline);
  EXPECT_FALSE(a.service->core().is_dialing(7));
  EXPECT_EQ(code_of([&] { a.service->acquire_connection(0x100000007ull, client_a, {}); }),
            rc::invalid_client_id);
  a.fail_code = rc::socket_closed;
  EXPECT_EQ(code_of([&] { a.service->acquire_connection(7, client_a, {}); }), rc::socket_closed);
  a.registered = false;
  EXPECT_EQ(code_of([&] { a.service->acquire_connection(7, client_a, {}); }),
            rc::rpc_e_disconnected);
  a.service->tqnet_reconnect();
  EXPECT_EQ(a.reconnects, 1);
  // A peer stuck in closing with nothing left to serve: the wait ends.
  a.registered = true;
  a.fail_code = 0;
  machine_t b(net, 9);
  a.service->acquire_connection(9, client_a, {});
  a.service->release_connection(9, client_a);
  a.service->on_timer(1);
  EXPECT_EQ(code_of([&] { a.service->acquire_connection(9, client_a, {}); }),
            rc::rpc_e_disconnected);

  // What peers may fetch, with this machine's client id.
  EXPECT_TRUE(a.service->set_storage_object({1, 1}, {{{1, 2, 3, 0}, {4, 4}, 0x10, 0}, {}}));
  EXPECT_EQ(a.service->get_storage_object({1, 1}).owner.network_id, 5u);
  EXPECT_EQ(a.service->get_storage_object({2, 2}), quiver::object_ref_t{});
}

}  // namespace
}  // namespace quiver_impl
