#include "netservices/tunnel/tunnel_pump.h"

#include <string>
#include <vector>

#include "base/error/result.h"
#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "netservices/tunnel/tunnel_msgs.h"
#include "protocol/peer/tunnel_packets.h"

namespace app {
namespace {

constexpr std::uint32_t data_queue = 2;

class pump_t {
 public:
  pump_t(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket, std::uint64_t id,
         base::logger_t& logger, const tunnel_pump_limits_t& limits)
      : link_(link), socket_(socket), id_(id), logger_(logger), limits_(limits), reading_(room) {}

  void run() {
    socket_.want_readable();
    if (!loop()) {
      link_.push(tqnet::packet_ref_t(new tcp_tunnel_close_packet_t(id_)), data_queue);
    }
    socket_.close();
  }

 private:
  // False: the connection ends with a close packet to the peer.
  bool loop() {
    using stream_t = tqnet::stream_t;
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      // Asked to quit (the tunnels stop): the peer's end must close too.
      if (!msg) return false;
      if (tqnet::stream_event<stream_t::readable_msg_t>(&socket_, msg)) {
        if (reading_ && !read()) return false;
      } else if (tqnet::stream_event<stream_t::writable_msg_t>(&socket_, msg)) {
        if (!flush()) return false;
      } else if (auto* data = fiber::msg_cast<tcp_tun_data_msg_t>(msg)) {
        if (data->connection_id == id_ && !take(*data)) return false;
      } else if (auto* close = fiber::msg_cast<tcp_tun_close_msg_t>(msg)) {
        // The peer's end went: nothing to answer.
        if (close->connection_id == id_) return true;
      } else if (tqnet::stream_event<stream_t::close_msg_t>(&socket_, msg) ||
                 tqnet::stream_event<stream_t::error_msg_t>(&socket_, msg)) {
        return false;
      } else if (auto* overflow = fiber::msg_cast<tcp_tun_overflow_msg_t>(msg)) {
        reading_ = overflow->resume;
        if (reading_) socket_.want_readable();
      } else if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
        return false;
      }
    }
  }

  bool read() {
    std::vector<std::uint8_t> buffer(limits_.read_chunk);
    std::uint32_t got = 0;
    const result_t result = socket_.read(buffer.data(), limits_.read_chunk, got);
    if (!result_is_success(result)) {
      logger_.error("Tunnel connection %016llx: read: %s", static_cast<unsigned long long>(id_),
                    result_to_string(result).c_str());
      return false;
    }
    if (got != 0) {
      link_.push(tqnet::packet_ref_t(new tcp_tunnel_data_packet_t(
                     next_to_send_++, id_, base::auto_blob_t(buffer.data(), got))),
                 data_queue);
    }
    socket_.want_readable();
    return true;
  }

  bool take(const tcp_tun_data_msg_t& data) {
    if (expected_ != 0 && data.sequence != expected_) {
      logger_.error("Tunnel connection %016llx: data %u where %u was due",
                    static_cast<unsigned long long>(id_), data.sequence, expected_);
      return false;
    }
    expected_ = data.sequence + 1;
    if (pending_.size() + data.data.size() > limits_.write_bound) {
      logger_.error("Tunnel connection %016llx: more than %u bytes wait for the socket",
                    static_cast<unsigned long long>(id_), limits_.write_bound);
      return false;
    }
    pending_.append(reinterpret_cast<const char*>(data.data.data()), data.data.size());
    return flush();
  }

  bool flush() {
    while (!pending_.empty()) {
      std::uint32_t written = 0;
      const result_t result =
          socket_.write(pending_.data(), static_cast<std::uint32_t>(pending_.size()), written);
      if (!result_is_success(result)) {
        logger_.error("Tunnel connection %016llx: write: %s", static_cast<unsigned long long>(id_),
                      result_to_string(result).c_str());
        return false;
      }
      pending_.erase(0, written);
      if (written == 0) {
        socket_.want_writable();
        break;
      }
    }
    return true;
  }

  i_tunnel_link_t& link_;
  tqnet::tcp_socket_t& socket_;
  const std::uint64_t id_;
  base::logger_t& logger_;
  const tunnel_pump_limits_t limits_;
  bool reading_;
  std::uint32_t next_to_send_ = 0;
  std::uint32_t expected_ = 0;
  std::string pending_;
};

}  // namespace

void run_tunnel_pump(i_tunnel_link_t& link, bool room, tqnet::tcp_socket_t& socket,
                     std::uint64_t id, base::logger_t& logger, const tunnel_pump_limits_t& limits) {
  pump_t(link, room, socket, id, logger, limits).run();
}

}  // namespace app
