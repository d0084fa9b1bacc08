#include "netservices/tunnel/tcp_tunnel.h"

#include <cstring>

#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "net/packet_msg.h"
#include "protocol/peer/tunnel_packets.h"
#include "relay/vconn/send_buffer.h"

namespace app {
namespace {

constexpr std::uint32_t data_queue = 2;
constexpr std::uint32_t request_queue = 3;

bool given(permission_state_t state) {
  return state.is_allowed() && state.is_enabled() && state.is_supported();
}

// Never 0: a tag of 0 would make ids that look like the broadcast id's half.
std::uint32_t new_tag() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const base::auto_blob_t bytes = base::secure_random_blob(4);
    if (bytes.size() != 4) throw base::exception_t("The random generator failed");
    std::uint32_t tag = 0;
    std::memcpy(&tag, bytes.data(), sizeof tag);
    if (tag != 0) return tag;
  }
  throw base::exception_t("The random generator gave only zeros");
}

// The wire carries the port maps only, not the enabled flags.
bool same_ports(const tcp_tunnel_map_t& a, const tcp_tunnel_map_t& b) {
  return a.forward.same_as(b.forward) && a.backward.same_as(b.backward);
}

}  // namespace

tcp_tunnel_t::tcp_tunnel_t(bool feature_enabled, bool incoming, i_tunnel_link_t& link,
                           i_tunnel_script_host_t& host, i_tunnel_fibers_t& fibers,
                           tunnel_shared_t& shared)
    : logger_("tcp_tunnel"),
      state_(!feature_enabled ? state_off
             : incoming       ? state_waiting
                              : state_idle),
      incoming_(incoming),
      link_(link),
      host_(host),
      fibers_(fibers),
      shared_(shared) {}

tcp_tunnel_t::~tcp_tunnel_t() {
  try {
    stop();
  } catch (...) {
    // A destructor ends the fibers as well as it can and goes on.
  }
}

void tcp_tunnel_t::send_request(std::uint8_t kind, const tcp_tunnel_map_t& map) {
  link_.push(tqnet::packet_ref_t(new tunnel_config_packet_t(kind, map)), request_queue);
}

void tcp_tunnel_t::set_rules(const tcp_tunnel_map_t& map, const startup_script_config_t& script) {
  switch (state_) {
    case state_idle:
    case state_rules:
      map_ = map;
      script_ = script;
      state_ = state_rules;
      break;
    case state_requested:
    case state_running:
      if (!map.differs(map_)) break;
      if (state_ == state_requested) {
        logger_.warning("New tunnel rules while the peer has not answered; asking again");
      } else {
        stop();
      }
      [[fallthrough]];
    case state_permitted:
      map_ = map;
      script_ = script;
      state_ = state_requested;
      send_request(tunnel_config_packet_t::kind_request, map_);
      break;
    case state_waiting:
    case state_serving:
      logger_.error("Tunnel rules on the controlled side are ignored");
      break;
    case state_off:
      break;
  }
}

void tcp_tunnel_t::on_permission(permission_state_t state) {
  const bool now = given(state);
  switch (state_) {
    case state_idle:
    case state_permitted:
      state_ = now ? state_permitted : state_idle;
      break;
    case state_rules:
      if (!now) break;
      state_ = state_requested;
      send_request(tunnel_config_packet_t::kind_request, map_);
      break;
    case state_requested:
      if (!now) state_ = state_rules;
      break;
    case state_running:
      if (now) break;
      state_ = state_rules;
      stop();
      break;
    case state_waiting:
    case state_serving:
      // This machine's own grant: without it no request is answered and
      // running tunnels end.
      given_ = now;
      if (!now && state_ == state_serving) {
        logger_.info("The TCP tunnel permission went; the tunnels stop");
        stop();
        state_ = state_waiting;
      }
      break;
    case state_off:
      break;
  }
}

void tcp_tunnel_t::on_request(std::uint8_t kind, const tcp_tunnel_map_t& map) {
  const bool request = kind == tunnel_config_packet_t::kind_request;
  logger_.info("Tunnel %s received", request ? "request" : "acknowledge");
  switch (state_) {
    case state_idle:
    case state_requested:
    case state_running:
      if (request) {
        logger_.error("A tunnel request on the controlling side is dropped");
      } else if (state_ == state_requested) {
        // Rules given again before the peer answered make a second request;
        // the answer to the first must not start the older rules.
        if (!same_ports(map, map_)) {
          logger_.info("An acknowledge of earlier tunnel rules; waiting for the newest");
          break;
        }
        state_ = state_running;
        start(map);
      } else if (state_ == state_running) {
        logger_.warning("A second tunnel acknowledge is dropped");
      }
      break;
    case state_waiting:
    case state_serving:
      if (!request) {
        logger_.error("A tunnel acknowledge on the controlled side is dropped");
        break;
      }
      if (!given_) {
        logger_.warning("A tunnel request without this machine's permission is dropped");
        break;
      }
      if (state_ == state_serving) stop();
      send_request(tunnel_config_packet_t::kind_acknowledge, map);
      state_ = state_serving;
      start(map);
      break;
    default:
      break;
  }
}

bool tcp_tunnel_t::handle(const fiber::msg_ref_t& msg) {
  const void* source = link_.source();
  if (auto data = tqnet::packet_from<tunnel_data_packet_t>(msg, source)) {
    if (running()) {
      fibers_.post(
          fiber::msg_ref_t(new tcp_tun_data_msg_t(data->connection_id, data->value, data->data)),
          false);
    }
    return true;
  }
  if (auto connect = tqnet::packet_from<tunnel_open_packet_t>(msg, source)) {
    if (running()) {
      fibers_.post(fiber::msg_ref_t(new tcp_tun_connect_msg_t(connect->connection_id, connect->host,
                                                              connect->port)),
                   true);
    }
    return true;
  }
  if (auto close = tqnet::packet_from<tunnel_close_packet_t>(msg, source)) {
    if (running()) {
      fibers_.post(fiber::msg_ref_t(new tcp_tun_close_msg_t(close->connection_id)), false);
    }
    return true;
  }
  if (auto request = tqnet::packet_from<tunnel_config_packet_t>(msg, source)) {
    on_request(request->kind, request->receiver_rules());
    return true;
  }
  if (auto* limit = fiber::msg_cast<tqnet::block_limit_msg_t>(msg)) {
    if (!running()) return false;
    if (limit->buffer != link_.buffer()) {
      logger_.warning("A block limit of another connection");
      return false;
    }
    shared_.room = limit->open_queues > data_queue;
    fibers_.post(fiber::msg_ref_t(new tcp_tun_overflow_msg_t(shared_.room)), false);
    return false;
  }
  return false;
}

void tcp_tunnel_t::start(const tcp_tunnel_map_t& map) {
  shared_.ids.tag = new_tag();
  shared_.ids.counter = 0;
  logger_.info("Tunnels start with tag %08x", shared_.ids.tag);
  if (map.forward_active()) fibers_.start_server(map);
  if (map.backward_active()) fibers_.start_client(map);
  fibers_running_ = map.forward_active() || map.backward_active();
  if (!fibers_running_ || incoming_) return;
  if (script_.enabled) {
    logger_.debug("The start-up script runs in the frontend");
    host_.run_script(script_.script, script_.run_in_service(), script_.in_terminal);
  }
}

void tcp_tunnel_t::stop() {
  fibers_.stop();
  fibers_running_ = false;
  if (!incoming_) host_.stop_script();
}

}  // namespace app
