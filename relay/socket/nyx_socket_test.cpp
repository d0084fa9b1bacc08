// The combined socket over connections in memory: the chunk path, the
// markers and the switch, the run loop's rules, keep-alive on a hand-moved
// clock, the end of the loop, and the listener's queue.

#include "relay/socket/nyx_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "fiber/timer.h"
#include "net/framing/framing_mode.h"
#include "net/net_test_util.h"
#include "relay/socket/nyx_socket_fakes_test_util.h"
#include "relay/socket/nyx_socket_test_util.h"

namespace tqnet {
namespace {

using test::inbox;
using test::one_round;
using test::owner_events;
using test::payload_text;
using test::run_test;
using test::settle;

using bytes_t = std::vector<std::uint8_t>;
using test::fake_client_t;
using test::fake_source_t;
using test::fake_tunnel_t;

// Ids the fake connections log in `packets`. Tests mostly compare that whole vector, so an extra,
// missing or reordered packet fails as well as a wrong one.
constexpr unsigned packet_close = 0x0d;
constexpr unsigned packet_control = 0x0f;
constexpr unsigned packet_keepalive = 0x29;

// A chunk's first byte says what it is: 0 is followed by stream bytes, 1 is the switch marker and
// 2 is its answer. Tests write that byte themselves, so {0, 1, 'q'} is stream data holding a
// one-byte frame "q".
base::auto_blob_t chunk(const bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}
base::auto_blob_t chunk(std::initializer_list<std::uint8_t> bytes) { return chunk(bytes_t(bytes)); }

// One socket on a fiber of its own, over a fake tunnel and a fake direct
// connection that nobody answers.
struct one_socket_t {
  // The socket keeps a pointer to the source, and members are destroyed in reverse order, so the
  // source has to stay declared before the socket.
  fake_source_t source;
  base::auto_acquire_t<fake_tunnel_t> tunnel{
      new fake_tunnel_t(static_cast<vconn_routing_t*>(nullptr),
                        static_cast<i_punch_listening_t*>(nullptr), tls_context_ref_t())};
  base::auto_acquire_t<fake_client_t> direct{new fake_client_t};
  nyx_socket_ref_t socket{new nyx_socket_t(&source, framing_varint)};
  fiber::fiber_ref_t loop;
  // Set by the loop's fiber once run() has returned. Tests read it to tell a loop that ended by
  // itself from one still waiting, and the destructor reads it to decide whether to join.
  bool ended = false;

  // The tunnel comes up here but the direct connection is only started, so each test picks the
  // moment the direct route becomes usable. Receiving is turned on because most tests expect
  // frames to come out without asking.
  one_socket_t() {
    tunnel->start();
    direct->start();
    tunnel->up();
    settle();
    socket->set_receiving(true);
  }
  ~one_socket_t() {
    // The loop's fiber captured `this`, so it has to be finished before the members go away.
    if (loop && !ended) loop->join();
  }
  // The run loop with the routes set as an actor would.
  void run(bool relay_active, bool with_direct, bool connecting = true) {
    // The routes are set inside the new fiber, right before run(), not by the caller. 11 is the id
    // that deliver() and the matching close notices use, while 22 differs from it so that a mix-up
    // of the two would show.
    loop = fiber::spawn(fiber::current_scheduler(), [this, relay_active, with_direct, connecting] {
      socket->set_routes_for_test(
          vconn_conn_ref_t(tunnel.get()),
          with_direct ? client_conn_ref_t(direct.get()) : client_conn_ref_t(), relay_active, 11,
          22);
      socket->run(connecting);
      ended = true;
    });
    settle();
  }
  void deliver(packet_conn_t* from, const base::auto_blob_t& data) {
    // Puts the message straight into the loop's mailbox, as if `from` had received it, then
    // settles so the effects can be checked on return. run() must have been called first, since it
    // sets `loop`.
    fiber::post(loop.get(), fiber::msg_ref_t(new packet_conn_t::recv_msg_t(from, 11, data)));
    settle();
  }
  void post(fiber::msg_t* msg) {
    fiber::post(loop.get(), fiber::msg_ref_t(msg));
    settle();
  }
};

TEST(nyx_socket, writes_are_chunked_queued_until_connected_and_split_to_frame_size) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    // Two full chunks and 5 bytes over make three chunks. With "ab" before them the queue holds 1
    // + 3 = 4, because separate writes are not merged into one chunk.
    const std::string big(nyx_socket_t::max_chunk_data * 2 + 5, 'x');
    // Before any route: queued, and write still reports the whole length.
    EXPECT_EQ(s.socket->write("ab", 2), 2u);
    EXPECT_EQ(s.socket->write(big.data(), static_cast<std::uint32_t>(big.size())), big.size());
    EXPECT_EQ(s.socket->pending_chunk_count(), 4u);
    EXPECT_EQ(s.socket->route_kind(), nyx_socket_t::route_none);
    s.run(true, false);
    EXPECT_EQ(s.socket->route_kind(), nyx_socket_t::route_relay);
    EXPECT_EQ(s.socket->write("c", 1), 1u);
    settle();
    // The four queued chunks go out first and "c" last, so what was written before the route
    // existed keeps its place in the stream.
    ASSERT_EQ(s.tunnel->blobs.size(), 5u);
    EXPECT_EQ(s.tunnel->blobs[0], (bytes_t{0, 'a', 'b'}));
    std::string joined;
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(s.tunnel->blobs[i][0], 0);
      // The extra byte is the leading 0, which does not count towards max_chunk_data.
      EXPECT_LE(s.tunnel->blobs[i].size(), nyx_socket_t::max_chunk_data + 1);
      joined.append(s.tunnel->blobs[i].begin() + 1, s.tunnel->blobs[i].end());
    }
    EXPECT_EQ(joined, big);
    EXPECT_EQ(s.tunnel->blobs[4], (bytes_t{0, 'c'}));
    EXPECT_EQ(s.socket->pending_chunk_count(), 0u);
  });
}

TEST(nyx_socket, received_chunks_feed_frames_markers_are_answered_and_bad_chunks_dropped) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.run(true, true);
    // The result is ignored on purpose: this empties the inbox of events from the start of the
    // loop, so the later comparison sees only what the deliveries caused.
    owner_events(s.socket.get());
    // A var7 frame of 3 bytes cut over two chunks.
    s.deliver(s.tunnel.get(), chunk({0, 3, 'x'}));
    // The rest of the frame comes over the direct connection although the relay route is active.
    // Chunks from both connections feed one stream, which matters during a switch.
    s.deliver(s.direct.get(), chunk({0, 'y', 'z'}));
    // An empty chunk has no leading byte to look at, and the next one leads with 3, which is
    // neither data nor a marker. Both are dropped without disturbing the frames or ending the
    // loop.
    s.deliver(s.tunnel.get(), chunk({}));
    s.deliver(s.tunnel.get(), chunk({3, 1, 2}));
    fake_tunnel_t stranger(static_cast<vconn_routing_t*>(nullptr),
                           static_cast<i_punch_listening_t*>(nullptr), tls_context_ref_t());
    // The chunk itself is well formed and carries the right id, but it comes from a connection
    // that is not one of this socket's routes. Were it accepted, a second frame "q" would appear
    // below.
    s.deliver(&stranger, chunk({0, 1, 'q'}));
    std::vector<fiber::msg_ref_t> kept;
    EXPECT_EQ(owner_events(s.socket.get(), &kept), (std::vector<std::string>{"data_msg_t"}));
    auto* frame = fiber::msg_cast<packet_endpoint_t::data_msg_t>(kept.at(0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->data.data()), frame->data.size()),
              "xyz");
    // A switch marker is answered once, on the active route.
    s.deliver(s.tunnel.get(), chunk({1}));
    ASSERT_EQ(s.tunnel->blobs.size(), 1u);
    EXPECT_EQ(s.tunnel->blobs[0], (bytes_t{2}));
    // The framing layer took every byte.
    char buffer[8];
    EXPECT_EQ(s.socket->read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(s.ended);
  });
}

TEST(nyx_socket, frames_are_cut_from_each_chunk_and_the_rest_waits_for_the_next) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.run(true, false);
    owner_events(s.socket.get());
    // Takes the payloads of the owner events received since the last call. An event of another
    // kind turns into "none", so it breaks the comparison and does not go unnoticed.
    auto frames = [&] {
      std::vector<fiber::msg_ref_t> kept;
      owner_events(s.socket.get(), &kept);
      std::vector<std::string> texts;
      for (const fiber::msg_ref_t& msg : kept) texts.push_back(payload_text(msg));
      return texts;
    };
    // Two whole frames and the start of a third, then its end with a fourth.
    s.deliver(s.tunnel.get(), chunk({0, 1, 'a', 2, 'b', 'c', 3, 'd'}));
    EXPECT_EQ(frames(), (std::vector<std::string>{"a", "bc"}));
    s.deliver(s.tunnel.get(), chunk({0, 'e', 'f', 1, 'g'}));
    EXPECT_EQ(frames(), (std::vector<std::string>{"def", "g"}));
    // Receiving off: the frame the framing layer had started still
    // completes; the next one waits in the socket and comes out when
    // receiving is on again.
    s.socket->set_receiving(false);
    s.deliver(s.tunnel.get(), chunk({0, 2, 'h', 'i', 1}));
    s.deliver(s.tunnel.get(), chunk({0, 'j'}));
    EXPECT_EQ(frames(), (std::vector<std::string>{"hi"}));
    // Nothing more is delivered after this call, so "j" can only come from the held bytes: the
    // length 1 at the end of one chunk and the 'j' of the next.
    s.socket->set_receiving(true);
    settle();
    EXPECT_EQ(frames(), (std::vector<std::string>{"j"}));
    char buffer[4];
    EXPECT_EQ(s.socket->read(buffer, sizeof buffer), 0u);
  });
}

TEST(nyx_socket, switch_sends_the_marker_holds_writes_until_the_answer_then_flushes_direct) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    // Has to be set before run(), or the first route would be taken without the reroute event
    // expected below.
    s.socket->set_reroute_notify(true);
    s.run(true, true);
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"reroute_msg_t"}));
    s.socket->write("1", 1);
    s.direct->up();  // the direct slot's connect_msg_t
    settle();
    // The route kind already says direct while the switch is still under way. Only switching()
    // tells whether writes go out or are held.
    EXPECT_TRUE(s.socket->switching());
    EXPECT_EQ(s.socket->route_kind(), nyx_socket_t::route_direct);
    s.socket->write("2", 1);
    settle();
    ASSERT_EQ(s.tunnel->blobs.size(), 2u);
    EXPECT_EQ(s.tunnel->blobs[0], (bytes_t{0, '1'}));
    // The marker follows the last data on the old route, so once the peer reads it, no more stream
    // bytes will come that way.
    EXPECT_EQ(s.tunnel->blobs[1], (bytes_t{1}));
    EXPECT_EQ(s.tunnel->packets, (std::vector<unsigned>{packet_control}));
    EXPECT_TRUE(s.direct->blobs.empty());
    // "2" is neither on the tunnel nor on the direct connection. Sent on the direct route now, it
    // could overtake data still travelling through the relay.
    EXPECT_EQ(s.socket->pending_chunk_count(), 1u);
    // The answer is a lone 2 arriving on the new route. It ends the switch and releases the held
    // write with no further call from the owner.
    s.deliver(s.direct.get(), chunk({2}));
    EXPECT_FALSE(s.socket->switching());
    ASSERT_EQ(s.direct->blobs.size(), 1u);
    EXPECT_EQ(s.direct->blobs[0], (bytes_t{0, '2'}));
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"reroute_msg_t"}));
    // After the switch a close of the tunnel is only logged; the direct one's reaches the owner.
    s.tunnel->down(result_closed, true);
    settle();
    EXPECT_TRUE(owner_events(s.socket.get()).empty());
    s.direct->down(result_closed, true);
    settle();
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
    // Losing the active connection is reported but does not end run(), which goes on until it is
    // told to quit. Here the destructor's join does that.
    EXPECT_FALSE(s.ended);
  });
}

// Two sockets whose tunnels and direct connections are wired to each other.
struct socket_pair_t {
  one_socket_t a, b;
  // `direct_only`: no tunnel, the direct connections already up, as after
  // an open or accept by address.
  explicit socket_pair_t(bool direct_only = false) {
    // The direct connections must be up before the loops start, so that run() finds a connected
    // route at once and no change from relay to direct takes place.
    if (direct_only) {
      a.direct->up();
      b.direct->up();
      settle();
    }
    // Wiring needs the loops as receivers, so both are spawned before any connection is wired. The
    // references are stored in the two sockets, whose destructors join them.
    a.loop = spawn_loop(a, direct_only);
    b.loop = spawn_loop(b, direct_only);
    wire(*a.tunnel, *b.tunnel, b.loop);
    wire(*b.tunnel, *a.tunnel, a.loop);
    wire(*a.direct, *b.direct, b.loop);
    wire(*b.direct, *a.direct, a.loop);
    settle();
  }
  template <class C>
  static void wire(C& from, C& to, const fiber::fiber_ref_t& receiver) {
    // Joins one direction only, which is why each pair of connections is wired twice with the
    // roles swapped.
    from.counterpart = &to;
    from.receiver = receiver;
  }
  static fiber::fiber_ref_t spawn_loop(one_socket_t& s, bool direct_only) {
    return fiber::spawn(fiber::current_scheduler(), [&s, direct_only] {
      // Both ids are 11 here, unlike in one_socket_t::run, so the two ends use the same number in
      // either direction.
      s.socket->set_routes_for_test(
          direct_only ? vconn_conn_ref_t() : vconn_conn_ref_t(s.tunnel.get()),
          client_conn_ref_t(s.direct.get()), !direct_only, 11, 11);
      s.socket->run(true);
      s.ended = true;
    });
  }
};

// A sends 400 frames of 300 consecutive counter values, 120000 words in all, while both ends move
// from relay to direct. A lost, repeated or overtaken chunk would break the count.
TEST(nyx_socket, a_counter_stream_written_throughout_the_switch_arrives_complete_and_in_order) {
  run_test([](fiber::scheduler_t&) {
    socket_pair_t p;
    p.a.tunnel->lag = 3;
    constexpr std::uint32_t frames = 400;
    constexpr std::uint32_t words = 300;
    std::uint32_t next = 0;
    std::vector<std::uint32_t> got;
    auto take = [&] {
      std::vector<fiber::msg_ref_t> kept;
      owner_events(p.b.socket.get(), &kept);
      for (const fiber::msg_ref_t& msg : kept) {
        auto* frame = fiber::msg_cast<packet_endpoint_t::data_msg_t>(msg);
        // The peer's owner may also get events that carry no data, and these do not count as part
        // of the stream.
        if (!frame) continue;
        EXPECT_EQ(frame->data.size(), words * 4);
        // The bound comes from the real size, not from `words`, so a frame of the wrong length
        // fails the check above without a read past its end.
        for (std::uint32_t i = 0; i + 4 <= frame->data.size(); i += 4) {
          std::uint32_t value = 0;
          std::memcpy(&value, frame->data.data() + i, 4);
          got.push_back(value);
        }
      }
    };
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::uint32_t payload[words];
      for (std::uint32_t& w : payload) w = next++;
      p.a.socket->write_framed_packet(payload, sizeof payload);
      // The two direct connections come up three frames apart, so for a while one end is switching
      // and the other has not begun. Writing goes on through that gap.
      if (f == 100) p.a.direct->up();
      if (f == 103) p.b.direct->up();
      // A single round per frame keeps data, markers and answers in flight while the next frames
      // are written. The default of 20 would let each step finish first and hide ordering errors.
      settle(1);
      take();
    }
    settle(200);
    take();
    EXPECT_FALSE(p.a.socket->switching());
    EXPECT_FALSE(p.b.socket->switching());
    EXPECT_EQ(p.a.socket->route_kind(), nyx_socket_t::route_direct);
    EXPECT_EQ(p.b.socket->route_kind(), nyx_socket_t::route_direct);
    // The size is asserted first because the loop below only compares what arrived: a stream cut
    // short at the end would pass it.
    ASSERT_EQ(got.size(), std::size_t{frames} * words);
    for (std::uint32_t i = 0; i < got.size(); ++i)
      if (got[i] != i) {
        ADD_FAILURE() << "word " << i << " is " << got[i];
        // One gap shifts every later word, so only the first mismatch is reported, not up to
        // 120000 of them.
        break;
      }
    // Both routes carried data, and each end sent one marker and one answer.
    std::size_t markers = 0;
    // Each comparison adds 0 or 1. The marker is looked for on the route being left and the answer
    // on the one being entered, so the sum is 2 only if both took the right way.
    for (const auto& blob : p.a.tunnel->blobs) markers += blob == bytes_t{1};
    for (const auto& blob : p.a.direct->blobs) markers += blob == bytes_t{2};
    EXPECT_EQ(markers, 2u);
    EXPECT_GT(p.a.direct->blobs.size(), 10u);
  });
}

// A framed packet goes out as the chunks of its prefix and payload joined,
// cut every max_chunk_data bytes, and arrives as written; sizes around the
// chunk size with the varint prefix's 1 to 3 bytes.
TEST(nyx_socket, framed_packets_of_every_size_go_out_as_the_chunks_of_their_bytes) {
  // A local copy with the type of framed.size() - at, since std::min below takes two arguments of
  // one type.
  const std::uint32_t chunk_data = nyx_socket_t::max_chunk_data;
  // The varint prefix grows from 1 to 2 bytes between 127 and 128, and from 2 to 3 between 16383
  // and 16384. Just below the chunk size, prefix and payload together reach the edge: with a
  // 3-byte prefix, chunk_data - 3 fills one chunk exactly and chunk_data - 2 puts a single byte
  // into a second.
  const std::uint32_t sizes[] = {0,
                                 1,
                                 127,
                                 128,
                                 16383,
                                 16384,
                                 chunk_data - 4,
                                 chunk_data - 3,
                                 chunk_data - 2,
                                 chunk_data - 1,
                                 chunk_data,
                                 2 * chunk_data - 3,
                                 40000};
  run_test([&](fiber::scheduler_t&) {
    socket_pair_t p;
    for (const std::uint32_t size : sizes) {
      bytes_t payload(size);
      // Neighbouring bytes differ and the pattern starts elsewhere for another size, so a shifted
      // or swapped piece does not compare equal.
      for (std::uint32_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + size);
      base::byte_buffer_t framed;
      {
        base::prot::data_writer_be_t writer(framed);
        write_frame_prefix(writer, framing_varint, size);
      }
      framed.append(payload.data(), size);
      std::vector<bytes_t> chunks;
      // Builds the expected chunks independently of the socket. For size 0 the framed bytes are
      // the prefix alone, so one chunk is still expected.
      for (std::uint32_t at = 0; at < framed.size(); at += chunk_data) {
        const std::uint8_t* from = framed.peek(0) + at;
        chunks.push_back(bytes_t{0});
        chunks.back().insert(chunks.back().end(), from,
                             from + std::min(chunk_data, framed.size() - at));
      }
      // The tunnel's log keeps growing over all sizes, so only the chunks added after this point
      // belong to the current packet.
      const std::size_t before = p.a.tunnel->blobs.size();
      p.a.socket->write_framed_packet(payload.data(), size);
      // Checked before settling: with a connected route the packet goes out within the call and
      // nothing stays queued.
      EXPECT_EQ(p.a.socket->pending_bytes(), 0u);
      settle();
      EXPECT_EQ(std::vector<bytes_t>(p.a.tunnel->blobs.begin() + static_cast<long>(before),
                                     p.a.tunnel->blobs.end()),
                chunks)
          << size;
      std::vector<fiber::msg_ref_t> kept;
      owner_events(p.b.socket.get(), &kept);
      ASSERT_EQ(kept.size(), 1u) << size;
      auto* frame = fiber::msg_cast<packet_endpoint_t::data_msg_t>(kept[0]);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(bytes_t(frame->data.data(), frame->data.data() + frame->data.size()), payload)
          << size;
    }
  });
}

TEST(nyx_socket, a_direct_route_exchanges_the_markers_once_at_the_start) {
  run_test([](fiber::scheduler_t&) {
    socket_pair_t p(true);
    EXPECT_EQ(p.a.socket->route_kind(), nyx_socket_t::route_direct);
    p.a.socket->write_framed_packet("first", 5);
    settle(50);
    EXPECT_EQ(test::payload_text(test::wait_event(p.b.socket.get(), "data_msg_t", 2000)), "first");
    // At least three: the marker, the answer to the peer and the data. The marker must be first,
    // even though no other route was used before.
    ASSERT_GE(p.a.direct->blobs.size(), 3u);
    EXPECT_EQ(p.a.direct->blobs[0], (bytes_t{1}));
    std::size_t markers = 0;
    // A single byte can only be a marker, because a data chunk has its leading 0 and at least one
    // byte of the stream.
    for (const auto& blob : p.a.direct->blobs) markers += blob.size() == 1;
    EXPECT_EQ(markers, 2u);  // its own marker and the answer to the peer's
    EXPECT_TRUE(p.a.tunnel->blobs.empty());
    EXPECT_TRUE(p.a.tunnel->packets.empty());  // no relay slot: no control packet
  });
}

TEST(nyx_socket, quitting_closes_each_connection_once_and_releases_each_use_once) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    // Up before the loop runs, so the switch to direct begins at once and both connections are in
    // use when the loop is told to quit.
    s.direct->up();
    settle();
    s.run(true, true);
    settle();
    // Nothing else would end this loop, so the join is what makes it quit. The checks after it see
    // the finished cleanup.
    s.loop->join();
    EXPECT_TRUE(s.ended);
    // The control packet belongs to the switch, not to quitting. After it each connection gets one
    // close packet, and the source gets each use back once, the direct one first.
    EXPECT_EQ(s.tunnel->packets, (std::vector<unsigned>{packet_control, packet_close}));
    EXPECT_EQ(s.direct->packets, (std::vector<unsigned>{packet_close}));
    EXPECT_EQ(s.source.released, (std::vector<packet_conn_t*>{s.direct.get(), s.tunnel.get()}));
    EXPECT_EQ(s.socket->route_kind(), nyx_socket_t::route_none);
  });
}

TEST(nyx_socket, relay_close_notice_only_from_the_own_tunnel_ends_the_loop_without_a_close) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.run(true, false);
    owner_events(s.socket.get());
    fake_tunnel_t other(static_cast<vconn_routing_t*>(nullptr),
                        static_cast<i_punch_listening_t*>(nullptr), tls_context_ref_t());
    const result_t why = result_t::from_result_code(result_closed);
    // This notice has the right id but the wrong tunnel, and the next one the right tunnel but the
    // wrong id. Both parts must match before the loop may end.
    s.post(new vconn_conn_t::vconn_close_msg_t(&other, 11, why));
    s.post(new vconn_conn_t::vconn_close_msg_t(s.tunnel.get(), 99, why));
    EXPECT_FALSE(s.ended);
    EXPECT_TRUE(owner_events(s.socket.get()).empty());
    s.post(new vconn_conn_t::vconn_close_msg_t(s.tunnel.get(), 11, why));
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
    // The other side has already closed, so no close packet is sent back. The use of the tunnel is
    // released all the same.
    EXPECT_TRUE(s.tunnel->packets.empty());
    EXPECT_EQ(s.source.released, (std::vector<packet_conn_t*>{s.tunnel.get()}));
  });
}

TEST(nyx_socket, the_peers_close_notice_on_the_active_direct_route_ends_the_loop) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.direct->up();
    settle();
    // The direct route is the active one from the start, which is what lets the peer's notice on
    // it end the whole socket.
    s.run(false, true);
    owner_events(s.socket.get());
    // Another id, or the tunnel's side: not ours.
    s.post(new client_conn_t::vconn_close_msg_t(s.direct.get(), 99));
    EXPECT_FALSE(s.ended);
    s.post(new client_conn_t::vconn_close_msg_t(s.direct.get(), 11));
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
    EXPECT_TRUE(s.direct->packets.empty());
  });
}

TEST(nyx_socket, a_chunk_the_route_refuses_ends_the_socket_instead_of_vanishing) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.run(true, false);
    owner_events(s.socket.get());
    s.tunnel->down(result_closed, false);
    settle();
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
    // Returning 0 tells the caller that none of the bytes were taken. The refusal raises a close
    // event of its own, besides the one for the lost connection, and later writes raise no more.
    EXPECT_EQ(s.socket->write("lost", 4), 0u);
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
    EXPECT_EQ(s.socket->write("more", 4), 0u);
    EXPECT_TRUE(owner_events(s.socket.get()).empty());
  });
}

// What arrives while the owner does not read is held up to 16 MiB; past
// that the route is given up rather than the memory.
TEST(nyx_socket, received_bytes_beyond_the_cap_give_the_route_up) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.run(true, false);
    owner_events(s.socket.get());
    s.socket->set_receiving(false);
    // All zeros, so any byte the framing layer takes would be read as the length of an empty
    // frame. The number of events then shows how much left the socket.
    const bytes_t block(64 * 1024, 0);
    bytes_t marked(1, 0);
    marked.insert(marked.end(), block.begin(), block.end());
    // With 64 KiB blocks the 16 MiB limit gives 256. The leading 0 of each chunk is not part of
    // the stream, so these blocks reach the limit without passing it, and three more bytes go
    // beyond.
    const std::uint32_t fits =
        nyx_socket_t::receive_limit / static_cast<std::uint32_t>(block.size());
    for (std::uint32_t i = 0; i < fits; ++i) {
      fiber::post(s.loop.get(), fiber::msg_ref_t(new packet_conn_t::recv_msg_t(s.tunnel.get(), 11,
                                                                               chunk(marked))));
      // Lets the loop take the messages in batches, so they do not all pile up in its mailbox.
      if (i % 16 == 0) settle(2);
    }
    settle();
    EXPECT_FALSE(s.ended);
    // Only the empty frame the first byte made came out.
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"data_msg_t"}));
    s.deliver(s.tunnel.get(), chunk({0, 1, 2, 3}));
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"close_msg_t"}));
  });
}

TEST(nyx_socket, held_bytes_are_capped_and_the_owner_hears_when_it_may_write_again) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    const std::string block(nyx_socket_t::max_chunk_data, 'b');
    std::uint32_t accepted = 0;
    // No route exists, so everything is queued, and the loop ends only because write() returns 0
    // at the cap. The two checks below leave one block of room either way.
    while (s.socket->write(block.data(), static_cast<std::uint32_t>(block.size())) != 0)
      accepted += static_cast<std::uint32_t>(block.size());
    EXPECT_GE(accepted, nyx_socket_t::pending_limit - block.size());
    EXPECT_LE(accepted, nyx_socket_t::pending_limit + block.size());
    s.run(true, false);
    // The refused write is remembered, so the owner gets the notification once the queue has
    // drained into the new route, without asking for it.
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"send_ntf_msg_t"}));
    EXPECT_EQ(s.socket->write("x", 1), 1u);
  });
}

TEST(nyx_socket, send_notifications_controls_and_the_send_limit_follow_the_route) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.socket->set_send_limit(1000);  // no route: nothing to do
    s.socket->send_control(0, nullptr);
    EXPECT_TRUE(s.tunnel->packets.empty());  // no relay slot yet
    s.run(true, false);
    s.socket->request_send_notification();
    settle();
    EXPECT_EQ(owner_events(s.socket.get()), (std::vector<std::string>{"send_ntf_msg_t"}));
    const std::uint32_t value = 7;
    s.socket->send_control(1, &value);
    settle();
    // Starting on the relay sends no control packet by itself, so this one comes from the call
    // above. The call made before there was a route was dropped, not kept for later.
    EXPECT_EQ(s.tunnel->packets, (std::vector<unsigned>{packet_control}));
  });
}

TEST(nyx_socket, keepalive_at_start_then_after_21_and_every_20_seconds_on_the_connecting_side) {
  fiber::test::manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  fiber::spawn(&m.scheduler, [&] {
    // run_test is not used here, because the clock has to be moved by hand, so the test provides
    // the set-aside mail that settle() and owner_events() work on.
    fiber::test::set_aside_scope_t mail;
    one_socket_t s;
    s.socket->set_keepalive(true);
    s.run(true, false, true);
    auto keepalives = [&] {
      std::size_t n = 0;
      for (unsigned id : s.tunnel->packets) n += id == packet_keepalive;
      return n;
    };
    EXPECT_EQ(keepalives(), 1u);
    // One millisecond short of 21 seconds and then exactly on it, so a timer that fires early is
    // caught as well as one that fires late. The next interval is tested the same way with 20
    // seconds.
    m.clock.advance_ms(20999);
    settle();
    EXPECT_EQ(keepalives(), 1u);
    m.clock.advance_ms(1);
    settle();
    EXPECT_EQ(keepalives(), 2u);
    m.clock.advance_ms(19999);
    settle();
    EXPECT_EQ(keepalives(), 2u);
    m.clock.advance_ms(1);
    settle();
    EXPECT_EQ(keepalives(), 3u);
    // Joined while the hand-driven scheduler and the mail scope are still in place. With `ended`
    // set, the destructor does not join again.
    s.loop->join();
    s.ended = true;
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
}

TEST(nyx_socket, accepting_side_sends_no_keepalive) {
  run_test([](fiber::scheduler_t&) {
    one_socket_t s;
    s.socket->set_keepalive(true);
    s.run(true, false, false);
    EXPECT_TRUE(s.tunnel->packets.empty());
  });
}

TEST(nyx_socket, listener_queues_requests_answered_in_arrival_order_and_only_one_listens) {
  run_test([](fiber::scheduler_t&) {
    fake_source_t source;
    nyx_socket_ref_t listening(new nyx_socket_t(&source, framing_none));
    listening->spawn_worker();
    settle();
    // The worker registers itself in the source's table. Incoming requests find it there, so the
    // test posts to the same fiber.
    fiber::fiber_ref_t listener = source.table.incoming_listener();
    ASSERT_TRUE(listener);
    fake_client_t direct;
    fiber::post(listener.get(),
                fiber::msg_ref_t(new vconn_conn_t::vconn_accept_msg_t(nullptr, 5, 4711)));
    fiber::post(listener.get(),
                fiber::msg_ref_t(new client_conn_t::vconn_accept_msg_t(&direct, 6)));
    settle();
    EXPECT_EQ(owner_events(listening.get()),
              (std::vector<std::string>{"accept_msg_t", "accept_msg_t"}));
    EXPECT_EQ(listening->accept_queue_count(), 2u);
    // A second listener is refused.
    nyx_socket_ref_t second(new nyx_socket_t(&source, framing_none));
    second->spawn_worker();
    settle();
    std::vector<fiber::msg_ref_t> kept;
    EXPECT_EQ(owner_events(second.get(), &kept), (std::vector<std::string>{"error_msg_t"}));
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(kept.at(0))->result,
              result_t::from_result_code(result_invalid_state));
    // The first accept takes the relay request (no relay here: relay offline),
    // the second the client-connection one (gone: invalid state), the third none.
    nyx_socket_ref_t a(new nyx_socket_t(&source, framing_varint));
    nyx_socket_ref_t b(new nyx_socket_t(&source, framing_varint));
    nyx_socket_ref_t c(new nyx_socket_t(&source, framing_varint));
    // Returns true as soon as a queued request is taken. Whether that request can still be
    // answered comes later as an error event, and false means only that the queue was empty.
    EXPECT_TRUE(a->start_accept(*listening));
    EXPECT_TRUE(b->start_accept(*listening));
    EXPECT_FALSE(c->start_accept(*listening));
    settle();
    // owner_events appends to `kept`, so without clearing it at(0) would still be the message of
    // the previous socket.
    kept.clear();
    EXPECT_EQ(owner_events(a.get(), &kept), (std::vector<std::string>{"error_msg_t"}));
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(kept.at(0))->result,
              result_t::from_result_code(result_relay_offline));
    kept.clear();
    EXPECT_EQ(owner_events(b.get(), &kept), (std::vector<std::string>{"error_msg_t"}));
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(kept.at(0))->result,
              result_t::from_result_code(result_invalid_state));
    listening->join_worker();
    // A finished listener leaves the table, which frees the place for another socket.
    EXPECT_FALSE(source.table.incoming_listener());
  });
}

TEST(nyx_socket, connect_to_an_invalid_address_reports_invalid_address) {
  run_test([](fiber::scheduler_t&) {
    fake_source_t source;
    nyx_socket_ref_t socket(new nyx_socket_t(&source, framing_varint));
    socket->connect(net_address_t(), 0);
    settle();
    std::vector<fiber::msg_ref_t> kept;
    EXPECT_EQ(owner_events(socket.get(), &kept), (std::vector<std::string>{"error_msg_t"}));
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(kept.at(0))->result,
              result_t::from_result_code(result_invalid_address));
    // The error event does not change the state by itself.
    EXPECT_EQ(socket->state(), nyx_socket_t::state_connecting);
  });
}

TEST(nyx_socket, without_a_free_virtual_connection_id_a_connect_fails_and_takes_none_over) {
  run_test([](fiber::scheduler_t&) {
    fake_source_t source;
    const fiber::fiber_ref_t holder(fiber::current());
    // The counter is wider than the ids: a 16-bit one would wrap from 65535 to 0 and the loop
    // would not end.
    for (std::uint32_t id = vconn_routing_t::first_id; id <= 0xFFFF; ++id)
      source.table.set_tag_receiver(static_cast<std::uint16_t>(id), holder);
    nyx_socket_ref_t socket(new nyx_socket_t(&source, framing_varint));
    // The address is a valid one, so the failure below comes from the used-up ids and not from the
    // address check.
    socket->connect(net_address_t(std::uint32_t{77}), 0);
    settle();
    std::vector<fiber::msg_ref_t> kept;
    EXPECT_EQ(owner_events(socket.get(), &kept), (std::vector<std::string>{"error_msg_t"}));
    EXPECT_EQ(fiber::msg_cast<nyx_socket_t::error_msg_t>(kept.at(0))->result,
              result_t::from_result_code(result_limit_exceeded));
    // Every id still reaches the fiber that holds it.
    for (const std::uint16_t id : {std::uint16_t{10}, std::uint16_t{11}, std::uint16_t{65535}})
      EXPECT_EQ(source.table.find_tag_receiver(id).get(), holder.get()) << id;
  });
}

}  // namespace
}  // namespace tqnet
