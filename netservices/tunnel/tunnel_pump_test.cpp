#include "netservices/tunnel/tunnel_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/packet_msg.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {
namespace {

struct recording_link_t : i_tunnel_link_t {
  const void* source() const override { return this; }
  const void* buffer() const override { return this; }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    EXPECT_EQ(queue, 2u);
    if (auto data = tqnet::packet_from_ref<tunnel_data_packet_t>(packet)) {
      EXPECT_EQ(data->value, sequences.size());
      sequences.push_back(data->value);
      if (data->data.size() == 0) ++empties;
      bytes.append(reinterpret_cast<const char*>(data->data.data()), data->data.size());
    } else if (tqnet::packet_from_ref<tunnel_close_packet_t>(packet)) {
      ++closes;
    }
  }
  std::vector<std::uint32_t> sequences;
  std::string bytes;
  int empties = 0;
  int closes = 0;
};

base::ip_address_t loopback() {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse("127.0.0.1"));
  return address;
}

// Waits (bounded) in the test fiber for `done`.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 1000 && !done(); ++i) fiber::sleep(5);
  return done();
}

// The pump runs in a fiber of its own on the accepted end of a loopback
// pair; the test fiber holds the client end.
struct pump_fixture_t {
  explicit pump_fixture_t(bool room = true, tunnel_pump_limits_t limits = {}) {
    pump = fiber::spawn_child(fiber::current_scheduler(), [this, room, limits] {
      tqnet::tcp_socket_ref_t listener(new tqnet::tcp_socket_t);
      EXPECT_TRUE(result_is_success(listener->listen_address(loopback(), 0)));
      base::ip_address_t local;
      listener->local_address(local, port);
      for (int i = 0; i < 1000; ++i) {
        const fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) return;
        if (tqnet::stream_event<tqnet::tcp_socket_t::accept_msg_t>(listener.get(), msg)) break;
      }
      tqnet::tcp_socket_ref_t accepted(new tqnet::tcp_socket_t);
      EXPECT_TRUE(result_is_success(accepted->accept(*listener)));
      run_tunnel_pump(link, room, *accepted, 42, logger, limits);
      ended = true;
    });
    EXPECT_TRUE(eventually([&] { return port != 0; }));
    EXPECT_TRUE(result_is_success(
        client->connect_address(loopback(), port, base::deadline_t::starting_now(5000))));
  }
  void from_peer(std::uint32_t sequence, const std::string& text, std::uint64_t id = 42) {
    fiber::post(pump.get(), fiber::msg_ref_t(new tcp_tun_data_msg_t(
                                id, sequence, base::auto_blob_t(text.data(), text.size()))));
  }
  std::string read_client(std::uint32_t n) {
    std::string got(n, '\0');
    EXPECT_TRUE(result_is_success(client->read_all(got.data(), n, 5000)));
    return got;
  }

  base::logger_t logger{"tunnel_pump_test"};
  recording_link_t link;
  std::uint16_t port = 0;
  bool ended = false;
  tqnet::tcp_socket_ref_t client{new tqnet::tcp_socket_t};
  fiber::fiber_ref_t pump;
};

TEST(tunnel_pump, bytes_both_ways_and_a_peer_close_needs_no_answer) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    pump_fixture_t f;
    const std::string big(300000, 'x');
    EXPECT_TRUE(result_is_success(f.client->write_all(big.data(), big.size(), 5000)));
    EXPECT_TRUE(eventually([&] { return f.link.bytes.size() == big.size(); }));
    EXPECT_EQ(f.link.bytes, big);
    EXPECT_GE(f.link.sequences.size(), 15u);  // at most 20000 bytes a packet
    // The first number from the peer may be anything; then one by one.
    f.from_peer(5, "hello ");
    f.from_peer(6, "world");
    f.from_peer(6, "ignored: another connection", 43);
    EXPECT_EQ(f.read_client(11), "hello world");
    fiber::post(f.pump.get(), fiber::msg_ref_t(new tcp_tun_close_msg_t(42)));
    EXPECT_TRUE(eventually([&] { return f.ended; }));
    EXPECT_EQ(f.link.closes, 0);
    char byte;
    std::uint32_t n = 0;
    EXPECT_TRUE(eventually([&] { return !result_is_success(f.client->read(&byte, 1, n)); }));
    f.pump->join();
  });
}

TEST(tunnel_pump, ends_with_a_close_packet) {
  // A plain peer (its first packet carries bytes) is told once; one of the
  // credit form (it opened with an empty packet) twice, which ends its side
  // at once whatever it still had to write.
  struct case_t {
    const char* what;
    int step;
    bool credit_peer;
    int closes;
  };
  for (const case_t c : {case_t{"sequence gap", 0, false, 1}, case_t{"sequence gap", 0, true, 2},
                         case_t{"client closes, the peer never speaks", 1, false, 1},
                         case_t{"write bound", 2, false, 1}, case_t{"write bound", 2, true, 2}}) {
    SCOPED_TRACE(std::string(c.what) + (c.credit_peer ? ", credit peer" : ", plain peer"));
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
      tunnel_pump_limits_t limits;
      limits.write_bound = 1000;
      limits.peer_wait_ms = 50;
      pump_fixture_t f(true, limits);
      if (c.credit_peer) f.from_peer(3, "");
      const std::uint32_t first = c.credit_peer ? 4 : 0;
      if (c.step == 0) {
        f.from_peer(first, "a");
        f.from_peer(first + 2, "b");
      } else if (c.step == 1) {
        f.client->close();
      } else {
        // The client never reads; the socket's buffers fill, then the bound.
        const std::string chunk(900, 'y');
        for (std::uint32_t i = 0; i < 20000 && !f.ended; ++i) {
          f.from_peer(first + i, chunk);
          if (i % 16 == 0) fiber::sleep(1);
        }
      }
      EXPECT_TRUE(eventually([&] { return f.ended; }));
      EXPECT_EQ(f.link.closes, c.closes);
      f.pump->join();
    });
  }
}

TEST(tunnel_pump, what_the_peer_sent_before_its_end_reaches_the_socket_whole) {
  // The client reads nothing until the peer's end has come: the pump must
  // write it all out before it closes, for either form of peer.
  for (const bool credit_peer : {false, true}) {
    SCOPED_TRACE(credit_peer ? "credit peer" : "plain peer");
    fiber::test::run_on_fiber([&](fiber::scheduler_t&) {
      tunnel_pump_limits_t limits;
      limits.write_bound = 32 << 20;
      pump_fixture_t f(true, limits);
      std::string sent;
      std::uint32_t sequence = 0;
      if (credit_peer) f.from_peer(sequence++, "");
      // Far more than the socket's buffers hold while nobody reads.
      for (int i = 0; i < 800; ++i) {
        const std::string block(20000, static_cast<char>('a' + i % 26));
        f.from_peer(sequence++, block);
        sent += block;
      }
      fiber::post(f.pump.get(), fiber::msg_ref_t(new tcp_tun_close_msg_t(42)));
      fiber::sleep(50);
      EXPECT_EQ(f.read_client(static_cast<std::uint32_t>(sent.size())), sent);
      // Then the end of file (the plain peer's end closes both directions).
      char byte;
      std::uint32_t n = 0;
      EXPECT_TRUE(eventually([&] { return !result_is_success(f.client->read(&byte, 1, n)); }));
      if (credit_peer) {
        // Half-closed: this side's direction is still open until it ends.
        EXPECT_FALSE(f.ended);
        f.client->shutdown_write();
      }
      EXPECT_TRUE(eventually([&] { return f.ended; }));
      EXPECT_EQ(f.link.closes, credit_peer ? 1 : 0);
      f.pump->join();
    });
  }
}

TEST(tunnel_pump, a_half_close_goes_out_once_and_the_answer_still_comes_in) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    pump_fixture_t f;
    f.from_peer(0, "");
    EXPECT_TRUE(result_is_success(f.client->write_all("request", 7, 5000)));
    f.client->shutdown_write();
    EXPECT_TRUE(eventually([&] { return f.link.closes == 1; }));
    EXPECT_EQ(f.link.bytes, "request");
    fiber::sleep(50);
    EXPECT_FALSE(f.ended);
    f.from_peer(1, "answer");
    EXPECT_EQ(f.read_client(6), "answer");
    fiber::post(f.pump.get(), fiber::msg_ref_t(new tcp_tun_close_msg_t(42)));
    EXPECT_TRUE(eventually([&] { return f.ended; }));
    EXPECT_EQ(f.link.closes, 1);
    f.pump->join();
  });
}

TEST(tunnel_pump, reading_waits_for_the_peers_credit_and_credit_goes_back_for_what_is_written) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    tunnel_pump_limits_t limits;
    limits.read_chunk = 4096;
    limits.window = 64 << 10;
    limits.credit_quantum = 16 << 10;
    pump_fixture_t f(true, limits);
    f.from_peer(0, "");
    // Far more than the window, as fast as the socket takes it: the pump
    // stops once the window is full.
    const std::string bulk(1 << 20, 'w');
    std::size_t fed = 0;
    auto feed = [&] {
      std::uint32_t put = 0;
      if (fed < bulk.size() &&
          result_is_success(f.client->write(bulk.data() + fed,
                                            static_cast<std::uint32_t>(bulk.size() - fed), put))) {
        fed += put;
      }
    };
    EXPECT_TRUE(eventually([&] {
      feed();
      return f.link.bytes.size() >= limits.window;
    }));
    for (int i = 0; i < 20; ++i) {
      feed();
      fiber::sleep(5);
    }
    EXPECT_GT(fed, limits.window + 2 * limits.credit_quantum + limits.read_chunk);
    EXPECT_LT(f.link.bytes.size(), limits.window + limits.read_chunk);
    // Each credit lets one quantum more go.
    const std::size_t before = f.link.bytes.size();
    f.from_peer(1, "");
    f.from_peer(2, "");
    EXPECT_TRUE(
        eventually([&] { return f.link.bytes.size() >= before + 2 * limits.credit_quantum; }));
    fiber::sleep(50);
    EXPECT_LT(f.link.bytes.size(), before + 2 * limits.credit_quantum + limits.read_chunk);
    // Credit for what the pump writes: one empty packet per quantum.
    const std::size_t packets = f.link.sequences.size();
    f.from_peer(3, std::string(40 << 10, 'p'));
    EXPECT_EQ(f.read_client(40 << 10), std::string(40 << 10, 'p'));
    EXPECT_TRUE(eventually([&] { return f.link.empties == 1 + 2; }));
    EXPECT_GE(f.link.sequences.size(), packets + 2);
    f.client->close();
    f.pump->join();
  });
}

TEST(tunnel_pump, no_reading_while_the_send_buffer_is_full) {
  fiber::test::run_on_fiber([](fiber::scheduler_t&) {
    pump_fixture_t f(false);
    EXPECT_TRUE(result_is_success(f.client->write_all("abc", 3, 5000)));
    // Data from the peer is still written.
    f.from_peer(0, "in");
    EXPECT_EQ(f.read_client(2), "in");
    fiber::sleep(50);
    EXPECT_TRUE(f.link.bytes.empty());
    fiber::post(f.pump.get(), fiber::msg_ref_t(new tcp_tun_overflow_msg_t(true)));
    EXPECT_TRUE(eventually([&] { return f.link.bytes == "abc"; }));
    fiber::post(f.pump.get(), fiber::msg_ref_t(new tcp_tun_overflow_msg_t(false)));
    fiber::sleep(20);
    EXPECT_TRUE(result_is_success(f.client->write_all("def", 3, 5000)));
    fiber::sleep(50);
    EXPECT_EQ(f.link.bytes, "abc");
    f.pump->join();  // the tunnels stop: the peer is told
    EXPECT_EQ(f.link.closes, 1);
  });
}

}  // namespace
}  // namespace app
