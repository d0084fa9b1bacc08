#include "rpc/net/service/connection_core.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rpc/core/except.h"
#include "rpc/net/service/fake_proxy_test_util.h"
#include "rpc/net/service/service_connection_test_util.h"
#include "rpc/net/service/storage_table.h"

namespace quiver_impl {
namespace {

namespace rc = quiver::rc;
using quiver::rpc_address_t;

using recording_listener_t = connection_test::frame_listener_t;

// Two connection ends joined by an in-memory link that carries frames in order.
struct link_t {
  std::deque<std::pair<int, base::auto_blob_t>> queue;  // receiving end, frame
  std::vector<std::uint64_t> close_requests[2];
  std::vector<std::uint64_t> cancels[2];
  storage_table_t storage[2];

  connection_core_t::hooks_t hooks(int side, std::uint64_t own) {
    connection_core_t::hooks_t h;
    h.send = [this, side](const base::auto_blob_t& f) { queue.emplace_back(1 - side, f); };
    h.storage_object = [this, side, own](const guid_t& id) {
      return storage[side].reference_for_peer(id, own);
    };
    h.close_requested = [this, side](std::uint64_t p) { close_requests[side].push_back(p); };
    h.close_cancelled = [this, side](std::uint64_t p) { cancels[side].push_back(p); };
    return h;
  }
  void pump(connection_core_t* ends[2]) {
    for (int i = 0; i < 100 && !queue.empty(); ++i) {
      auto [to, frame] = queue.front();
      queue.pop_front();
      ends[to]->on_frame(frame);
    }
  }
};

TEST(connection_core, storage_request_round_trip_and_stop) {
  link_t link;
  connection_core_t a(10, 20, link.hooks(0, 10));
  connection_core_t b(20, 10, link.hooks(1, 20));
  connection_core_t* ends[2] = {&a, &b};
  link.storage[1].set({7, 7}, {{{1, 2, 3, 0}, {5, 6}, 0x99, 0}, {}});

  connection_core_t::pending_request_t found;
  connection_core_t::pending_request_t missing;
  a.begin_storage_request({7, 7}, found);
  a.begin_storage_request({8, 8}, missing);
  EXPECT_EQ(a.pending_count(), 2u);
  link.pump(ends);
  ASSERT_TRUE(found.done && missing.done);
  EXPECT_EQ(found.result.owner, (rpc_address_t{1, 2, 3, 20}));
  EXPECT_EQ(found.result.object, 0x99u);
  EXPECT_EQ(missing.result, quiver::object_ref_t{});
  // A reply nobody waits for is ignored, and never completes another request.
  a.on_frame(storage_reply_frame(12345, found.result));
  connection_core_t::pending_request_t waiting;
  a.begin_storage_request({7, 7}, waiting);
  a.on_frame(storage_reply_frame(12345, found.result));
  EXPECT_FALSE(waiting.done);
  EXPECT_EQ(a.pending_count(), 1u);
  link.pump(ends);
  EXPECT_TRUE(waiting.done);
  EXPECT_EQ(waiting.result.object, 0x99u);

  // Stopping first: the waiting request ends with the code and an empty result.
  base::auto_acquire_t<recording_listener_t> listener(new recording_listener_t());
  a.add_listener({1, 0, 0, 0}, listener);
  connection_core_t::pending_request_t cut;
  a.begin_storage_request({7, 7}, cut);
  a.stop(rc::socket_closed);
  EXPECT_TRUE(cut.done);
  EXPECT_EQ(cut.code, rc::socket_closed);
  EXPECT_EQ(cut.result, quiver::object_ref_t{});
  EXPECT_EQ(listener->closed,
            (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{20, rc::socket_closed}}));
  EXPECT_TRUE(a.listeners().entries.empty());
  connection_core_t::pending_request_t late;
  EXPECT_THROW(a.begin_storage_request({7, 7}, late), quiver::except_t);
  EXPECT_THROW(a.request_close(), quiver::except_t);
  a.post(base::auto_blob_t());  // dropped without a send buffer
}

TEST(connection_core, data_routing_and_peer_logouts) {
  link_t link;
  connection_core_t a(10, 20, link.hooks(0, 10));
  connection_core_t b(20, 10, link.hooks(1, 20));
  connection_core_t* ends[2] = {&a, &b};
  base::auto_acquire_t<recording_listener_t> listener(new recording_listener_t());
  const rpc_address_t client{3, 4, 5, 0};
  b.add_listener(client, listener);

  auto data_frame = [](const rpc_address_t& to) {
    base::auto_blob_t blob;
    quiver::net_stream_writer_t out(blob);
    out.write_u8(frame_data);
    to.write(out);
    out.write_u32(0xabcdef01);
    blob.truncate(out.get_position());
    return blob;
  };
  a.post(data_frame(client));
  a.post(data_frame({3, 4, 5, 20}));  // the same apartment, named by its machine's id
  a.post(data_frame({3, 4, 5, 30}));  // another machine's apartment: dropped
  a.post(data_frame({3, 4, 6, 0}));   // nobody there: dropped
  link.pump(ends);
  ASSERT_EQ(listener->received.size(), 2u);
  // Each frame comes with the connection's peer, whatever the frame names.
  EXPECT_EQ(listener->senders, (std::vector<std::uint64_t>(2, 10)));
  EXPECT_EQ(listener->received[0].size(), 1u + 28 + 4);  // kind and address still in front
  EXPECT_EQ(listener->received[0].data()[0], frame_data);

  // A peer logs out only its own apartments.
  b.on_frame(address_logout_frame({{1, 2, 3, 10}, -1}));
  b.on_frame(address_logout_frame({{1, 2, 3, 99}, -1}));
  b.on_frame(address_logout_frame({{1, 2, 3, 0}, -1}));
  ASSERT_EQ(listener->logouts.size(), 1u);
  EXPECT_EQ(listener->logouts[0].address.network_id, 10u);

  // Unknown kinds are only logged.
  for (std::uint8_t kind : {3, 4, 7, 200}) b.on_frame(base::auto_blob_t(&kind, 1));
  EXPECT_THROW(b.on_frame(base::auto_blob_t()), quiver::except_t);
}

TEST(connection_core, close_negotiation) {
  link_t link;
  connection_core_t a(10, 20, link.hooks(0, 10));
  connection_core_t b(20, 10, link.hooks(1, 20));
  connection_core_t* ends[2] = {&a, &b};

  a.request_close();
  EXPECT_TRUE(a.close_requested());
  link.pump(ends);
  EXPECT_EQ(link.close_requests[1], (std::vector<std::uint64_t>{10}));
  b.reject_close();  // b's service still has users
  link.pump(ends);
  EXPECT_FALSE(a.close_requested());
  EXPECT_EQ(link.cancels[0], (std::vector<std::uint64_t>{20}));

  // Any storage request or data frame from the peer cancels too.
  a.request_close();
  link.pump(ends);
  connection_core_t::pending_request_t r;
  b.begin_storage_request({1, 1}, r);
  link.pump(ends);
  EXPECT_FALSE(a.close_requested());
  EXPECT_EQ(link.cancels[0].size(), 2u);
  EXPECT_TRUE(r.done);
}

TEST(connection_core, address_logout_drops_gone_listeners) {
  link_t link;
  connection_core_t a(10, 20, link.hooks(0, 10));
  // Local listeners count as connected: the logout removes nothing.
  base::auto_acquire_t<recording_listener_t> listener(new recording_listener_t());
  a.add_listener({1, 0, 0, 0}, listener);
  EXPECT_FALSE(a.on_address_logout({{1, 0, 0, 0}, 0}, 77));
  EXPECT_TRUE(link.queue.empty());
  a.remove_listener({1, 0, 0, 0});
  connection_listener_map_t map;
  map.entries[{2, 0, 0, 0}] = listener;
  a.set_listeners(map);
  EXPECT_EQ(a.listeners().entries.size(), 1u);
}

TEST(connection_core, logout_of_the_last_listener_closes) {
  struct gone_listener_t final : test::fake_proxy_t<i_tqnet_connection_listener_t> {
    void tqnet_connection_closed(const std::uint64_t&, std::int32_t) override {}
    void tqnet_connection_receive(const std::uint64_t&, const base::auto_blob_t&) override {}
    void tqnet_connection_rpc_address_logout(const rpc_address_logout_t&) override {}
  };
  link_t link;
  connection_core_t a(10, 20, link.hooks(0, 10));
  base::auto_acquire_t<gone_listener_t> first(new gone_listener_t());
  base::auto_acquire_t<gone_listener_t> second(new gone_listener_t());
  a.add_listener({1, 0, 0, 0}, first);
  a.add_listener({2, 0, 0, 0}, second);
  first->connected = false;
  EXPECT_FALSE(a.on_address_logout({{1, 0, 0, 0}, -3}, 77));
  ASSERT_EQ(link.queue.size(), 1u);
  // Sent with this process and this machine filled in.
  const frame_t sent = read_frame(link.queue.front().second);
  EXPECT_EQ(sent.kind, frame_address_logout);
  EXPECT_EQ(sent.logout.address, (rpc_address_t{1, 77, 0, 10}));
  EXPECT_EQ(sent.logout.result, -3);
  second->connected = false;
  EXPECT_TRUE(a.on_address_logout({{2, 0, 0, 0}, -3}, 77));
  EXPECT_TRUE(a.listeners().entries.empty());
}

}  // namespace
}  // namespace quiver_impl
