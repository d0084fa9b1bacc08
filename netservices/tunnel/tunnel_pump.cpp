#include "netservices/tunnel/tunnel_pump.h"

#include <vector>

#include "base/error/result.h"
#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "netservices/tunnel/tunnel_flow.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {
namespace {

constexpr std::uint32_t data_queue = 2;

class pump_t {
 public:
  pump_t(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket, std::uint64_t id,
         base::logger_t& logger, const tunnel_pump_limits_t& limits)
      : link_(link),
        socket_(socket),
        id_(id),
        logger_(logger),
        limits_(limits),
        flow_(limits),
        room_(room),
        buffer_(limits.read_chunk) {}

  void run() {
    // The opening packet: this end gives credit and half-closes.
    push_data(nullptr, 0);
    peer_timer_.start(limits_.peer_wait_ms);
    ask_read();
    loop();
    send_due();
    socket_.close();
  }

 private:
  long long unsigned id() const { return static_cast<long long unsigned>(id_); }

  void loop() {
    using stream_t = tqnet::stream_t;
    while (!flow_.done()) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || fiber::msg_cast<fiber::quit_msg_t>(msg)) {
        // The tunnels stop: the peer's end must close too.
        flow_.abort();
        return;
      }
      if (tqnet::stream_event<stream_t::readable_msg_t>(&socket_, msg)) {
        asked_read_ = false;
        if (flow_.may_read(room_)) read();
      } else if (tqnet::stream_event<stream_t::writable_msg_t>(&socket_, msg)) {
        flush();
      } else if (auto* data = fiber::msg_cast<tcp_tun_data_msg_t>(msg)) {
        if (data->connection_id == id_) take(*data);
      } else if (auto* close = fiber::msg_cast<tcp_tun_close_msg_t>(msg)) {
        if (close->connection_id == id_ && !flow_.on_close()) flush();
      } else if (tqnet::stream_event<stream_t::close_msg_t>(&socket_, msg) ||
                 tqnet::stream_event<stream_t::error_msg_t>(&socket_, msg)) {
        flow_.abort();
      } else if (auto* overflow = fiber::msg_cast<tcp_tun_overflow_msg_t>(msg)) {
        room_ = overflow->resume;
      } else if (fiber::msg_match<fiber::timer_t::expired_t>(&peer_timer_, msg)) {
        flow_.peer_silent();
      }
      if (flow_.may_read(room_)) ask_read();
      send_due();
    }
  }

  void ask_read() {
    if (asked_read_) return;
    asked_read_ = true;
    socket_.want_readable();
  }

  void push_data(const std::uint8_t* bytes, std::uint32_t size) {
    link_.push(tqnet::packet_ref_t(new tunnel_data_packet_t(flow_.next_sequence(), id_,
                                                            base::auto_blob_t(bytes, size))),
               data_queue);
  }

  void send_due() {
    for (std::uint32_t n = flow_.take_credits(); n != 0; --n) push_data(nullptr, 0);
    for (std::uint32_t n = flow_.take_closes(); n != 0; --n) {
      link_.push(tqnet::packet_ref_t(new tunnel_close_packet_t(id_)), data_queue);
    }
  }

  void read() {
    std::uint32_t got = 0;
    const result_t result = socket_.read(buffer_.data(), limits_.read_chunk, got);
    if (result == result_t::from_result_code(result_closed)) {
      logger_.debug("Tunnel connection %016llx: the local end is done sending", id());
      flow_.on_local_eof();
      return;
    }
    if (!result_is_success(result)) {
      logger_.error("Tunnel connection %016llx: read: %s", id(), result_to_string(result).c_str());
      flow_.abort();
      return;
    }
    if (got != 0) {
      push_data(buffer_.data(), got);
      flow_.sent(got);
    }
  }

  void take(const tcp_tun_data_msg_t& data) {
    const tunnel_flow_t::verdict_t verdict =
        flow_.on_data(data.sequence, data.data.data(), data.data.size());
    switch (verdict) {
      case tunnel_flow_t::verdict_t::ok:
        flush();
        return;
      case tunnel_flow_t::verdict_t::gap:
        logger_.error("Tunnel connection %016llx: data %u out of order", id(), data.sequence);
        break;
      case tunnel_flow_t::verdict_t::overrun:
        logger_.error("Tunnel connection %016llx: more than %u bytes wait for the socket", id(),
                      limits_.write_bound);
        break;
      case tunnel_flow_t::verdict_t::late:
        logger_.error("Tunnel connection %016llx: data after the peer's end", id());
        break;
    }
    flow_.abort();
  }

  void flush() {
    while (flow_.pending_size() != 0 && !flow_.done()) {
      std::uint32_t written = 0;
      const result_t result =
          socket_.write(flow_.pending(), static_cast<std::uint32_t>(flow_.pending_size()), written);
      if (!result_is_success(result)) {
        logger_.error("Tunnel connection %016llx: write: %s", id(),
                      result_to_string(result).c_str());
        flow_.abort();
        return;
      }
      if (written == 0) {
        socket_.want_writable();
        return;
      }
      flow_.taken(written);
    }
    // The peer's direction is over and all of it is out.
    if (flow_.shut_write_due()) socket_.shutdown_write();
  }

  i_tunnel_link_t& link_;
  tqnet::tcp_socket_t& socket_;
  const std::uint64_t id_;
  base::logger_t& logger_;
  const tunnel_pump_limits_t limits_;
  tunnel_flow_t flow_;
  bool room_;
  bool asked_read_ = false;
  std::vector<std::uint8_t> buffer_;
  fiber::timer_t peer_timer_;
};

}  // namespace

void run_tunnel_pump(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket,
                     std::uint64_t id, base::logger_t& logger, const tunnel_pump_limits_t& limits) {
  pump_t(link, room, socket, id, logger, limits).run();
}

}  // namespace app
