#pragma once
// Connections in memory for the combined socket's tests and fuzz target: a
// tunnel and a direct connection whose actors record what they are asked to
// send and hand each tagged frame to a counterpart's fiber, and a source
// that offers nothing. No test framework here.

#include <cstdint>
#include <deque>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "relay/socket/nyx_conn_source.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/client_conn.h"
#include "relay/vconn/vconn_conn.h"

namespace tqnet::test {

// Lets the scheduler run every other fiber once; what arrives meanwhile goes
// to the back of `backlog`, in order (fiber::sleep would put it behind later
// mail).
inline void one_round(std::deque<fiber::msg_ref_t>& backlog) {
  fiber::timer_t timer;
  timer.start(0);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return;
    backlog.push_back(msg);
  }
}

class up_msg_t : public fiber::message_t<up_msg_t> {
 public:
  static constexpr const char msg_name[] = "up_msg_t";
};
class down_msg_t : public fiber::message_t<down_msg_t> {
 public:
  static constexpr const char msg_name[] = "down_msg_t";
  down_msg_t(const result_t& why, bool last) : result(why), final(last) {}
  result_t result;
  bool final;
};

// A connection whose actor records what it is asked to send and hands every
// tagged frame to the fiber of its counterpart, as a link would.
template <class base_t>
class fake_conn_t : public base_t {
 public:
  template <class... args_t>
  explicit fake_conn_t(args_t... args) : base_t(args...) {}
  ~fake_conn_t() override { this->join(); }

  void start() override {
    if (!this->is_started())
      this->adopt_fiber(fiber::spawn(fiber::current_scheduler(), [this] { run(); }));
  }
  void up() { fiber::post(this->actor_fiber(), fiber::msg_ref_t(new up_msg_t)); }
  void down(result_code_t why, bool final) {
    fiber::post(this->actor_fiber(),
                fiber::msg_ref_t(new down_msg_t(result_t::from_result_code(why), final)));
  }

  std::vector<std::vector<std::uint8_t>> blobs;
  std::vector<unsigned> packets;  // ids of the packets sent
  packet_conn_t* counterpart = nullptr;
  fiber::fiber_ref_t receiver;
  // Scheduler rounds each frame takes to arrive: a slow link.
  int lag = 0;

 private:
  void run() {
    std::deque<fiber::msg_ref_t> backlog;
    for (;;) {
      fiber::msg_ref_t msg;
      if (backlog.empty()) {
        msg = fiber::receive(true);
      } else {
        msg = backlog.front();
        backlog.pop_front();
      }
      if (!msg) break;
      if (fiber::msg_cast<up_msg_t>(msg)) {
        this->on_connected(packet_channel_ref_t());
      } else if (auto* down = fiber::msg_cast<down_msg_t>(msg)) {
        this->on_disconnected(down->result, down->final);
      } else if (auto* blob = fiber::msg_cast<packet_conn_t::send_blob_msg_t>(msg)) {
        blobs.emplace_back(blob->blob.data(), blob->blob.data() + blob->blob.size());
        for (int i = 0; i < lag; ++i) one_round(backlog);
        if (receiver)
          fiber::post(receiver.get(), fiber::msg_ref_t(new packet_conn_t::recv_msg_t(
                                          counterpart, blob->tag, blob->blob)));
      } else if (auto* packet = fiber::msg_cast<packet_conn_t::send_packet_msg_t>(msg)) {
        packets.push_back(packet->packet->id());
      } else if (auto* ask = fiber::msg_cast<packet_conn_t::request_send_msg_t>(msg)) {
        fiber::post(ask->fiber.get(), fiber::msg_ref_t(new packet_conn_t::send_ntf_msg_t(this)));
      }
    }
  }
};

using fake_tunnel_t = fake_conn_t<vconn_conn_t>;
class fake_client_t : public fake_conn_t<client_conn_t> {
 public:
  fake_client_t() : fake_conn_t(static_cast<vconn_routing_t*>(nullptr)) {}
  base::auto_blob_t peer_fingerprint() override { return base::auto_blob_t(); }
};

struct fake_source_t : i_nyx_conn_source_t {
  vconn_routing_t table;
  std::vector<packet_conn_t*> released;
  vconn_routing_t* routing() override { return &table; }
  void start_listening() override {}
  std::uint16_t listen_port() override { return 0; }
  void expect_punched_peer(const net_address_t&, std::uint8_t, const base::auto_blob_t&) override {}
  main_relay_conn_ref_t get_relay_conn() override { return main_relay_conn_ref_t(); }
  vconn_conn_ref_t get_relay_server_conn(const relay_group_t&) override {
    return vconn_conn_ref_t();
  }
  client_conn_ref_t get_direct_conn(const net_address_t&, const base::auto_blob_t&) override {
    return client_conn_ref_t();
  }
  client_conn_ref_t get_managed_conn(const base::auto_blob_t&, std::uint32_t,
                                     std::uint8_t) override {
    return client_conn_ref_t();
  }
  client_conn_ref_t acquire_client_conn(const client_conn_t*) override {
    return client_conn_ref_t();
  }
  void release_conn(packet_conn_t* connection) override { released.push_back(connection); }
  void set_candidates(client_conn_t*, std::uint16_t, const ip_endpoint_list_t&,
                      std::uint32_t) override {}
};

}  // namespace tqnet::test
