// The connection's socket side: dialling and accepting, the handshake, and
// the serving loop over the fiber's host.

#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "fiber/scheduler.h"
#include "net/packet_msg.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/core/except.h"
#include "rpc/net/service/handshake_intake.h"
#include "rpc/net/service/result_mapping.h"
#include "rpc/net/service/service_connection.h"

namespace quiver_impl {

namespace rc = quiver::rc;

namespace {

unsigned long long ull(std::uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

void tqnet_service_connection_t::open_socket(tqnet::connection_mgr_t* manager) {
  source_ = std::make_unique<tqnet::manager_conn_source_t>(manager);
  socket_ = tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(source_.get(), tqnet::framing_varint));
  socket_->set_receiving(true);
  buffer_ = tqnet::send_buffer_ref_t(new tqnet::send_buffer_t(socket_.get(), true));
  register_handshake_packet(*buffer_);
}

void tqnet_service_connection_t::push_handshake(std::uint8_t type) {
  if (!buffer_) return;
  const tqnet_handshake_packet_t packet(own_, type);
  if (!buffer_->push_packet(packet, 3, 0)) logger_.error("handshake packet not queued");
}

bool tqnet_service_connection_t::is_socket_end(const fiber::msg_ref_t& msg) const {
  const tqnet::nyx_socket_t* socket = socket_.get();
  if (socket == nullptr) return false;
  return tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(socket, msg) ||
         tqnet::endpoint_event<tqnet::nyx_socket_t::error_msg_t>(socket, msg) ||
         tqnet::endpoint_event<tqnet::nyx_socket_t::offline_msg_t>(socket, msg);
}

std::uint32_t tqnet_service_connection_t::socket_report_code(const fiber::msg_ref_t& msg) const {
  const tqnet::nyx_socket_t* socket = socket_.get();
  // A report of the socket's end is never a success, whatever it carries.
  if (auto* closed = tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(socket, msg)) {
    logger_.verbose("socket to %llu closed: %s", ull(core_.peer()),
                    result_to_string(closed->reason).c_str());
    return close_report_code(closed->reason);
  }
  if (auto* error = tqnet::endpoint_event<tqnet::nyx_socket_t::error_msg_t>(socket, msg)) {
    logger_.verbose("socket to %llu failed: %s", ull(core_.peer()),
                    result_to_string(error->result).c_str());
    return close_report_code(error->result);
  }
  if (auto* offline = tqnet::endpoint_event<tqnet::nyx_socket_t::offline_msg_t>(socket, msg)) {
    // A peer that can be woken is still not there.
    logger_.verbose("peer %llu is offline: %s", ull(core_.peer()),
                    result_to_string(offline->result).c_str());
    return rc::client_id_offline;
  }
  return 0;
}

std::uint32_t tqnet_service_connection_t::connect(tqnet::connection_mgr_t* manager) {
  const std::uint64_t peer = core_.peer();
  // The relay network names machines by 32 bits; a larger id is no peer.
  if (!is_valid_peer_id(peer)) {
    logger_.error("cannot dial client id %llu", ull(peer));
    return rc::invalid_client_id;
  }
  if (manager == nullptr) {
    logger_.error("no connection manager to dial %llu", ull(peer));
    return rc::e_fail;
  }
  open_socket(manager);
  const bool direct = (flags_ & quiver::flag_dial) == 0;
  logger_.verbose("dialling %llu%s", ull(peer), direct ? ", direct allowed" : "");
  socket_->connect(tqnet::net_address_t(static_cast<std::uint32_t>(peer)),
                   static_cast<std::uint8_t>(direct ? 0x01 : 0x00));

  fiber::message_queue_t kept;
  std::uint32_t code = rc::e_fail;
  for (;;) {
    const std::uint32_t outcome = host_->wait(1000);
    if (outcome == quiver::wait_quit) {
      code = rc::fiber_quit;
      break;
    }
    if (outcome != quiver::wait_message) continue;
    fiber::msg_ref_t msg = host_->take_message();
    if (!msg) continue;
    if (tqnet::endpoint_event<tqnet::packet_endpoint_t::connect_msg_t>(socket_.get(), msg)) {
      // The relay's record of whom we reached must be the dialled peer; a
      // link without one (another process on a local port) is no one.
      const std::uint64_t reached = transport_peer();
      if (reached != peer) {
        logger_.error("dialled %llu but reached %llu", ull(peer), ull(reached));
        code = rc::e_fail;
        break;
      }
      logger_.verbose("connected to %llu, saying hello", ull(peer));
      push_handshake(handshake_hello);
      const handshake_t answer = wait_handshake();
      if (!answer.received) {
        logger_.error("no handshake answer from %llu", ull(peer));
        code = rc::e_fail;
      } else if (answer.type == handshake_accepted) {
        logger_.verbose("%llu accepted the connection", ull(peer));
        code = 0;
      } else if (answer.type == handshake_rejected) {
        logger_.verbose("%llu rejected the connection", ull(peer));
        code = rc::connection_rejected;
      } else {
        logger_.error("handshake answer of type %u from %llu", unsigned{answer.type}, ull(peer));
        code = rc::e_fail;
      }
      break;
    }
    if (is_socket_end(msg)) {
      code = socket_report_code(msg);
      break;
    }
    kept.push(msg);
  }
  if (code != 0) drop_socket();
  kept.post_all(fiber::current());
  return code;
}

void tqnet_service_connection_t::accept(tqnet::connection_mgr_t* manager,
                                        tqnet::nyx_socket_t* listener) {
  if (socket_ || buffer_) return;
  if (manager == nullptr || listener == nullptr) throw quiver::except_t(rc::socket_error);
  open_socket(manager);
  if (!socket_->start_accept(*listener)) {
    drop_socket();
    throw quiver::except_t(rc::socket_error);
  }
  logger_.verbose("accepting an incoming connection");
}

tqnet_service_connection_t::handshake_t tqnet_service_connection_t::wait_handshake() {
  handshake_t out;
  // Bounded as a whole, however many other messages come.
  fiber::scheduler_t* scheduler = fiber::current_scheduler();
  const std::uint64_t deadline = scheduler->now_ms() + handshake_wait_ms_;
  for (;;) {
    const std::uint64_t now = scheduler->now_ms();
    if (now >= deadline) {
      logger_.warning("no handshake from %llu within %u ms; the connection is dropped",
                      ull(passive_ ? transport_peer() : core_.peer()), handshake_wait_ms_);
      return out;
    }
    const std::uint32_t outcome = host_->wait(static_cast<std::uint32_t>(deadline - now));
    if (outcome == quiver::wait_quit) return out;
    if (outcome != quiver::wait_message) continue;
    const fiber::msg_ref_t msg = host_->take_message();
    if (!msg) continue;
    // The buffer's own notices are no message of the peer.
    if (auto* notice = fiber::msg_cast<tqnet::send_buffer_msg_t>(msg)) {
      if (notice->buffer == buffer_.get()) continue;
    }
    if (const auto packet = handshake_from(msg, buffer_.get())) {
      logger_.verbose("handshake %s", packet->to_string().c_str());
      // Who speaks is what the transport authenticated: the dialled peer,
      // or the relay's record of who called.
      const std::uint64_t expected = passive_ ? transport_peer() : core_.peer();
      if (!is_valid_peer_id(packet->client_id) || packet->client_id != expected) {
        logger_.error("handshake names %llu, the transport's peer is %llu", ull(packet->client_id),
                      ull(expected));
        return out;
      }
      core_.set_peer(packet->client_id);
      hello_received_ = packet->handshake_type == handshake_hello;
      out.received = true;
      out.type = packet->handshake_type;
      return out;
    }
    if (is_socket_end(msg)) {
      socket_report_code(msg);
      return out;
    }
    logger_.verbose("%s instead of a handshake", msg->name().c_str());
    return out;
  }
}

void tqnet_service_connection_t::send_accept() {
  // Only a hello from the transport's peer is taken (see wait_handshake and
  // the handed-over form).
  if (passive_ && !hello_received_) {
    logger_.error("no hello from the transport's peer to accept");
    return;
  }
  logger_.verbose("accepting %llu", ull(core_.peer()));
  push_handshake(handshake_accepted);
}

void tqnet_service_connection_t::send_reject() {
  logger_.verbose("rejecting %llu", ull(core_.peer()));
  push_handshake(handshake_rejected);
}

void tqnet_service_connection_t::run() {
  if (passive_) running_ = hello_received_;
  try {
    while (running_) step();
    logger_.verbose("serving %llu ended", ull(core_.peer()));
  } catch (const quiver::except_t& e) {
    logger_.verbose("serving %llu ended: %s", ull(core_.peer()), quiver::result_name(e.code()));
  }
  // Ended by quit with the socket still open: the clients hear it as a close.
  if (buffer_) core_.stop(rc::socket_closed);
  drop_socket();
  detach_from_runtime();
}

void tqnet_service_connection_t::step() {
  const std::uint32_t outcome = host_->wait(0);
  if (outcome == quiver::wait_quit) {
    running_ = false;
    return;
  }
  if (outcome != quiver::wait_message) return;
  const fiber::msg_ref_t msg = host_->take_message();
  if (!msg) return;
  if (buffer_) {
    auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg);
    if (blob && blob->source == buffer_.get()) {
      try {
        on_frame(blob->payload);
      } catch (const quiver::except_t& e) {
        logger_.verbose("frame from %llu not handled: %s", ull(core_.peer()),
                        quiver::result_name(e.code()));
      }
      return;
    }
    if (auto* notice = fiber::msg_cast<tqnet::send_buffer_msg_t>(msg)) {
      if (notice->buffer == buffer_.get()) return;
    }
  }
  if (is_socket_end(msg)) {
    const std::uint32_t code = socket_report_code(msg);
    stop(code);
    throw quiver::except_t(code);
  }
  logger_.error("unexpected %s on the connection to %llu dropped", msg->name().c_str(),
                ull(core_.peer()));
}

void tqnet_service_connection_t::on_frame(const base::auto_blob_t& frame) { core_.on_frame(frame); }

}  // namespace quiver_impl
