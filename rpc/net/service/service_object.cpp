#include "rpc/net/service/service_object.h"

#include "rpc/core/except.h"
#include "rpc/net/service/handshake_packet.h"

namespace quiver_impl {

namespace rc = quiver::rc;

tqnet_service_t::tqnet_service_t(i_tqnet_transport_t* transport, bool verbose)
    : transport_(transport), core_(verbose), logger_("quiver_tqnet_service") {
  logger_.set_verbose(verbose);
}

std::uint64_t tqnet_service_t::register_client(
    const quiver::rpc_address_t& address, const service_listener_ref_t& service_listener,
    const connection_listener_ref_t& connection_listener) {
  return core_.register_client(address, service_listener, connection_listener);
}

bool tqnet_service_t::set_storage_object(const guid_t& storage_id, const storage_entry_t& entry) {
  return core_.storage().set(storage_id, entry);
}

bool tqnet_service_t::unset_storage_object(const guid_t& storage_id) {
  return core_.storage().unset(storage_id);
}

quiver::unknown_ref_t tqnet_service_t::get_object(const guid_t& storage_id) {
  return core_.storage().get_object(storage_id);
}

tqnet_connection_ref_t tqnet_service_t::acquire_connection(
    const std::uint64_t& peer, const quiver::rpc_address_t& caller,
    const connection_listener_ref_t& listener) {
  if (!transport_->is_registered()) throw quiver::except_t(rc::rpc_e_disconnected);
  if (!is_valid_peer_id(peer)) throw quiver::except_t(rc::invalid_client_id);
  // Served, not nested without end: each step is one event of the fiber.
  for (int step = 0; core_.must_wait(peer); ++step) {
    if (step >= max_wait_steps || !transport_->serve_once()) {
      throw quiver::except_t(rc::rpc_e_disconnected);
    }
  }
  if (!core_.has_entry(peer)) {
    logger_.verbose("dialing %llu", static_cast<unsigned long long>(peer));
    core_.begin_dial(peer);
    service_connection_ref_t connection;
    try {
      connection = transport_->dial(peer);
    } catch (const quiver::except_t& e) {
      core_.dial_failed(peer);
      logger_.error("connecting %llu failed: %s", static_cast<unsigned long long>(peer),
                    quiver::result_name(e.code()));
      throw;
    }
    if (connection) core_.register_connection(peer, connection);
    core_.dial_failed(peer);  // no longer dialing, whichever connection won
    if (!core_.has_entry(peer)) {
      logger_.error("no connection to %llu after connecting",
                    static_cast<unsigned long long>(peer));
      throw quiver::except_t(rc::rpc_e_disconnected);
    }
  }
  const service_connection_ref_t connection = core_.add_user(peer, caller, listener);
  return quiver::query<i_tqnet_connection_t>(connection.get());
}

void tqnet_service_t::release_connection(const std::uint64_t& peer,
                                         const quiver::rpc_address_t& caller) {
  core_.release(peer, caller, timer_starter());
}

void tqnet_service_t::tqnet_reconnect() { transport_->reconnect(); }

bool tqnet_service_t::offer_incoming(std::uint64_t peer,
                                     const service_connection_ref_t& connection) {
  if (!is_valid_peer_id(peer) || !core_.accept_hello(peer)) return false;
  return core_.register_connection(peer, connection);
}

bool tqnet_service_t::on_address_logout() { return core_.address_logout_sweep(timer_starter()); }

std::function<std::uint64_t()> tqnet_service_t::timer_starter() {
  return [this] { return transport_->start_release_timer(release_delay_ms_); };
}

}  // namespace quiver_impl
