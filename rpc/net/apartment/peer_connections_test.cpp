/*
 * Checks the use counting of peer_connections_t against a fake service that records which peers
 * were acquired and released. The test walks one table through shared uses, the last release, a
 * forgotten entry and a failing acquire, so each step relies on the state the previous one left.
 */
#include "rpc/net/apartment/peer_connections.h"

#include <gtest/gtest.h>

#include <vector>

#include "rpc/core/except.h"

namespace quiver_impl {
namespace {

using quiver::rpc_address_t;

// Stands in for the network service: only acquire_connection and release_connection do something,
// and the two vectors keep their calls in order. Setting fail makes further acquires throw.
class counting_service_t final : public quiver::object_t<i_tqnet_service_t> {
 public:
  struct connection_t final : quiver::object_t<i_tqnet_connection_t> {
    quiver::object_ref_t get_storage_object(const guid_t&) override { return {}; }
    void post(const base::auto_blob_t&) override {}
  };
  std::uint64_t register_client(const rpc_address_t&, const service_listener_ref_t&,
                                const connection_listener_ref_t&) override {
    return 0;
  }
  bool set_storage_object(const guid_t&, const storage_entry_t&) override { return false; }
  bool unset_storage_object(const guid_t&) override { return false; }
  quiver::unknown_ref_t get_object(const guid_t&) override { return {}; }
  tqnet_connection_ref_t acquire_connection(const std::uint64_t& peer, const rpc_address_t&,
                                            const connection_listener_ref_t&) override {
    // Recorded before the throw, so a failed attempt shows in acquired too.
    acquired.push_back(peer);
    if (fail) throw quiver::except_t(quiver::rc::client_id_offline);
    return tqnet_connection_ref_t(new connection_t());
  }
  void release_connection(const std::uint64_t& peer, const rpc_address_t&) override {
    released.push_back(peer);
  }
  void tqnet_reconnect() override {}
  std::vector<std::uint64_t> acquired;
  std::vector<std::uint64_t> released;
  bool fail = false;
};

TEST(peer_connections, one_connection_per_peer_released_with_the_last_use) {
  base::auto_acquire_t<counting_service_t> service(new counting_service_t());
  peer_connections_t table;
  const rpc_address_t own{1, 2, 0, 0};
  const auto first = table.take(9, *service, own, {});
  const auto second = table.take(9, *service, own, {});
  EXPECT_EQ(first, second);
  // Two takes but a single acquire: the second was served from the table and only raised the count
  // to 2.
  EXPECT_EQ(service->acquired, (std::vector<std::uint64_t>{9}));
  EXPECT_EQ(table.uses(9), 2u);
  EXPECT_EQ(table.find(9), first);
  EXPECT_FALSE(table.find(8));

  table.release(9, service.get(), own);
  // One of the two uses is still held, so the service must not have heard of a release yet.
  EXPECT_TRUE(service->released.empty());
  table.release(9, service.get(), own);
  EXPECT_EQ(service->released, (std::vector<std::uint64_t>{9}));
  EXPECT_EQ(table.size(), 0u);
  table.release(9, service.get(), own);  // nothing left: nothing happens
  EXPECT_EQ(service->released.size(), 1u);

  // A connection that ended leaves without a release.
  table.take(7, *service, own, {});
  table.forget(7);
  EXPECT_EQ(service->released.size(), 1u);

  // A failing acquire leaves no entry.
  service->fail = true;
  // The throw passes through take before an entry is added, which the size check below confirms.
  EXPECT_THROW(table.take(6, *service, own, {}), quiver::except_t);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace quiver_impl
