// The connection object: construction, its interface faces, stopping and
// closing. The socket side (connect, accept, handshake, serving) is in
// service_connection_socket.cpp.

#include "rpc/net/service/service_connection.h"

#include "base/threading/thread_id.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/core/except.h"
#include "rpc/net/service/handshake_intake.h"

namespace quiver_impl {

namespace rc = quiver::rc;

namespace {

unsigned long long ull(std::uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

tqnet_service_connection_t::tqnet_service_connection_t(std::uint32_t flags,
                                                       std::uint64_t own_client_id,
                                                       std::uint64_t peer_client_id,
                                                       i_tqnet_storage_provider_t* storage,
                                                       i_tqnet_close_handler_t* close_handler,
                                                       bool passive, bool hello_received)
    : logger_("quiver_tqnet_connection"),
      flags_(flags),
      own_(own_client_id),
      storage_(storage),
      close_handler_(close_handler),
      runtime_(quiver::get_runtime()),
      passive_(passive),
      running_(!passive),
      hello_received_(hello_received),
      core_(own_client_id, peer_client_id, make_hooks(), (flags & quiver::flag_verbose) != 0) {
  logger_.set_verbose((flags & quiver::flag_verbose) != 0);
  if (!runtime_) {
    logger_.error("a connection needs the runtime of its fiber");
    throw quiver::except_t(rc::e_fail);
  }
  host_ = quiver::query<quiver::i_runtime_host_t>(runtime_->get_host().get());
  if (!host_) {
    logger_.error("the fiber's runtime has no fiber host");
    throw quiver::except_t(rc::e_fail);
  }
  logger_.verbose("%s connection to %llu built",
                  passive ? (hello_received ? "handed-over" : "accepting") : "outgoing",
                  ull(peer_client_id));
  runtime_->register_rpc_address_observer(this);
  observing_ = true;
}

tqnet_service_connection_t::tqnet_service_connection_t(std::uint32_t flags,
                                                       std::uint64_t own_client_id,
                                                       std::uint64_t peer_client_id,
                                                       i_tqnet_storage_provider_t* storage,
                                                       i_tqnet_close_handler_t* close_handler)
    : tqnet_service_connection_t(flags, own_client_id, peer_client_id, storage, close_handler,
                                 false, false) {}

tqnet_service_connection_t::tqnet_service_connection_t(std::uint32_t flags,
                                                       std::uint64_t own_client_id,
                                                       i_tqnet_storage_provider_t* storage,
                                                       i_tqnet_close_handler_t* close_handler)
    : tqnet_service_connection_t(flags, own_client_id, 0, storage, close_handler, true, false) {}

tqnet_service_connection_t::tqnet_service_connection_t(
    std::uint32_t flags, std::uint64_t own_client_id, std::uint64_t peer_client_id,
    i_tqnet_storage_provider_t* storage, i_tqnet_close_handler_t* close_handler,
    const tqnet::nyx_socket_ref_t& socket, const tqnet::send_buffer_ref_t& send_buffer)
    : tqnet_service_connection_t(flags, own_client_id, peer_client_id, storage, close_handler, true,
                                 true) {
  socket_ = socket;
  buffer_ = send_buffer;
  // Served only for the peer the transport vouches for.
  if (!is_valid_peer_id(peer_client_id) || transport_peer() != peer_client_id) {
    logger_.error("handed-over connection names %llu, the transport's peer is %llu",
                  ull(peer_client_id), ull(transport_peer()));
    hello_received_ = false;
  }
}

tqnet_service_connection_t::~tqnet_service_connection_t() {
  logger_.verbose("connection to %llu goes", ull(core_.peer()));
}

connection_core_t::hooks_t tqnet_service_connection_t::make_hooks() {
  connection_core_t::hooks_t hooks;
  hooks.send = [this](const base::auto_blob_t& frame) { send_frame(frame); };
  hooks.storage_object = [this](const guid_t& id) {
    return storage_ ? storage_->get_storage_object(id) : quiver::object_ref_t{};
  };
  hooks.close_requested = [this](std::uint64_t peer) {
    if (close_handler_) close_handler_->close_requested(peer);
  };
  hooks.close_cancelled = [this](std::uint64_t peer) {
    if (close_handler_) close_handler_->close_cancelled(peer);
  };
  return hooks;
}

std::uint64_t tqnet_service_connection_t::transport_peer() const {
  return socket_ ? socket_->peer_info().client_id : 0;
}

bool tqnet_service_connection_t::handover_acceptable(const tqnet_handshake_packet_t& packet,
                                                     const tqnet::nyx_socket_t& socket) {
  return handshake_fits(packet, socket.peer_info().client_id, true);
}

void tqnet_service_connection_t::send_frame(const base::auto_blob_t& frame) {
  if (!buffer_) return;
  if (!buffer_->push_blob(frame.data(), frame.size(), 3, 0)) {
    logger_.error("frame of %u bytes to %llu not queued", frame.size(), ull(core_.peer()));
  }
}

// --- i_tqnet_connection_t ---------------------------------------------------

quiver::object_ref_t tqnet_service_connection_t::get_storage_object(const guid_t& storage_id) {
  if (!buffer_) throw quiver::except_t(rc::rpc_e_disconnected);
  if (request_depth_ >= max_request_depth) {
    logger_.warning("storage request to %llu refused: %d requests wait already", ull(core_.peer()),
                    request_depth_);
    throw quiver::except_t(rc::resource_error);
  }
  connection_core_t::pending_request_t request;
  core_.begin_storage_request(storage_id, request);
  struct depth_t {
    tqnet_service_connection_t& self;
    connection_core_t::pending_request_t& request;
    explicit depth_t(tqnet_service_connection_t& s, connection_core_t::pending_request_t& r)
        : self(s), request(r) {
      ++self.request_depth_;
    }
    ~depth_t() {
      --self.request_depth_;
      self.core_.forget_request(request);
    }
  } depth(*this, request);
  // Waiting serves everything else of the fiber, the connection's end included.
  while (running_ && !request.done) {
    try {
      step();
    } catch (const quiver::except_t& e) {
      logger_.verbose("connection to %llu ended during a storage request: %s", ull(core_.peer()),
                      quiver::result_name(e.code()));
    }
  }
  // A lost connection is not an unpublished object: the caller learns why.
  if (!request.done) throw quiver::except_t(rc::rpc_e_disconnected);
  if (request.code != 0) throw quiver::except_t(request.code);
  return request.result;
}

void tqnet_service_connection_t::post(const base::auto_blob_t& message) {
  if (buffer_) send_frame(message);
}

// --- i_tqnet_service_connection_t -------------------------------------------

void tqnet_service_connection_t::add_listener(const quiver::rpc_address_t& address,
                                              const connection_listener_ref_t& listener) {
  core_.add_listener(address, listener);
}

void tqnet_service_connection_t::remove_listener(const quiver::rpc_address_t& address) {
  core_.remove_listener(address);
}

void tqnet_service_connection_t::set_listeners(const connection_listener_map_t& listeners) {
  core_.set_listeners(listeners);
}

void tqnet_service_connection_t::close(bool local) {
  if (local) {
    logger_.verbose("closing the connection to %llu", ull(core_.peer()));
    core_.stop(rc::socket_closed);
    drop_socket();
    // The host reports quit to the serving loop, which then ends.
    runtime_->quit();
    return;
  }
  if (!buffer_) throw quiver::except_t(rc::rpc_e_disconnected);
  logger_.verbose("asking %llu to close", ull(core_.peer()));
  core_.request_close();
}

void tqnet_service_connection_t::reject_close() {
  if (buffer_) core_.reject_close();
}

// --- i_rpc_address_observer_t -----------------------------------------------

void tqnet_service_connection_t::on_rpc_address_logout(const rpc_address_logout_t& logout) {
  const auto own_process = static_cast<std::uint32_t>(base::current_process_id());
  if (core_.on_address_logout(logout, own_process)) {
    logger_.verbose("the last client of %llu went", ull(core_.peer()));
    close(true);
  }
}

// --- i_tqnet_socket_info_t --------------------------------------------------

connection_info_t tqnet_service_connection_t::get_connection_info() {
  connection_info_t info;
  if (!socket_) {
    logger_.warning("connection to %llu has no socket to describe", ull(core_.peer()));
    return info;
  }
  // The socket numbers its routes its own way.
  switch (socket_->route_kind()) {
    case tqnet::nyx_socket_t::route_none:
      info.route = 0;
      break;
    case tqnet::nyx_socket_t::route_direct:
      info.route = 1;
      break;
    case tqnet::nyx_socket_t::route_relay:
      info.route = 2;
      break;
    default:
      logger_.error("socket reports route %u", unsigned{socket_->route_kind()});
      info.route = 0;
  }
  info.peer_is_local = socket_->is_peer_local();
  info.peer_address = socket_->peer_info().endpoint.to_string();
  info.cipher = socket_->cipher_description();
  return info;
}

// --- ending -------------------------------------------------------------------

void tqnet_service_connection_t::stop(std::uint32_t code) {
  running_ = false;
  core_.stop(code);
  drop_socket();
}

void tqnet_service_connection_t::drop_socket() {
  // The buffer writes into the socket's endpoint until it goes.
  buffer_.reset();
  socket_.reset();
}

void tqnet_service_connection_t::detach_from_runtime() {
  if (!observing_) return;
  observing_ = false;
  try {
    runtime_->unregister_rpc_address_observer(this);
  } catch (const quiver::except_t& e) {
    logger_.error("connection to %llu stays an address observer: %s", ull(core_.peer()),
                  quiver::result_name(e.code()));
  }
}

}  // namespace quiver_impl
