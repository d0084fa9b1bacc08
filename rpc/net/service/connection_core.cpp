#include "rpc/net/service/connection_core.h"

#include <vector>

#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace quiver_impl {

namespace rc = quiver::rc;

connection_core_t::connection_core_t(std::uint64_t own_client_id, std::uint64_t peer_client_id,
                                     hooks_t hooks, bool verbose)
    : logger_("quiver_tqnet_connection"),
      own_(own_client_id),
      peer_(peer_client_id),
      hooks_(std::move(hooks)) {
  logger_.set_verbose(verbose);
}

void connection_core_t::add_listener(const quiver::rpc_address_t& address,
                                     const connection_listener_ref_t& l) {
  listeners_.entries[address] = l;
}

template <class F>
void connection_core_t::tell(const connection_listener_ref_t& listener, F&& notice) {
  if (!listener) return;
  try {
    notice(*listener);
  } catch (const quiver::except_t& e) {
    logger_.verbose("a listener of peer %llu missed a notice: %s",
                    static_cast<unsigned long long>(peer_), quiver::result_name(e.code()));
  }
}

void connection_core_t::traffic_from_peer() {
  if (!close_requested_) return;
  close_requested_ = false;
  if (hooks_.close_cancelled) hooks_.close_cancelled(peer_);
}

void connection_core_t::on_frame(const base::auto_blob_t& frame) {
  const frame_t f = read_frame(frame);
  switch (f.kind) {
    case frame_storage_request: {
      traffic_from_peer();
      // Every request gets its reply: the peer waits for nothing else.
      quiver::object_ref_t ref;
      try {
        if (hooks_.storage_object) ref = hooks_.storage_object(f.object_id);
      } catch (const quiver::except_t& e) {
        logger_.warning("storage request of peer %llu failed: %s",
                        static_cast<unsigned long long>(peer_), quiver::result_name(e.code()));
        ref = quiver::object_ref_t{};
      }
      if (hooks_.send) hooks_.send(storage_reply_frame(f.request_id, ref));
      return;
    }
    case frame_storage_reply: {
      // Only requests of this connection are answered by it.
      const auto found = pending_.find(f.request_id);
      if (found == pending_.end()) return;
      pending_request_t* request = found->second;
      pending_.erase(found);
      request->done = true;
      request->result = f.reference;
      return;
    }
    case frame_data: {
      traffic_from_peer();
      // Frames leaving a machine name it by its client id; its apartments
      // listen under network id 0.
      quiver::rpc_address_t target = f.address;
      if (target.network_id == own_) target.network_id = 0;
      const auto found = listeners_.entries.find(target);
      if (found == listeners_.entries.end() || !found->second) return;
      const connection_listener_ref_t listener = found->second;
      tell(listener,
           [&](i_tqnet_connection_listener_t& l) { l.tqnet_connection_receive(peer_, frame); });
      return;
    }
    case frame_address_logout: {
      // A peer logs out only its own apartments.
      if (f.logout.address.network_id != peer_) {
        logger_.warning("address logout of %s from peer %llu refused",
                        f.logout.address.to_string().c_str(),
                        static_cast<unsigned long long>(peer_));
        return;
      }
      const auto listeners = listeners_.entries;
      for (const auto& [address, listener] : listeners) {
        tell(listener, [&](i_tqnet_connection_listener_t& l) {
          l.tqnet_connection_rpc_address_logout(f.logout);
        });
      }
      return;
    }
    case frame_close_request:
      if (hooks_.close_requested) hooks_.close_requested(peer_);
      return;
    case frame_close_reject:
      logger_.verbose("peer %llu keeps the connection", static_cast<unsigned long long>(peer_));
      traffic_from_peer();
      return;
    default:
      logger_.warning("frame of kind %u ignored", static_cast<unsigned>(f.kind));
      return;
  }
}

void connection_core_t::begin_storage_request(const guid_t& id, pending_request_t& request) {
  if (!hooks_.send) throw quiver::except_t(rc::rpc_e_disconnected);
  const std::uint64_t request_id = next_request_++;
  pending_[request_id] = &request;
  hooks_.send(storage_request_frame(request_id, id));
}

void connection_core_t::forget_request(pending_request_t& request) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->second == &request) {
      pending_.erase(it);
      return;
    }
  }
}

void connection_core_t::request_close() {
  if (!hooks_.send) throw quiver::except_t(rc::rpc_e_disconnected);
  close_requested_ = true;
  hooks_.send(close_request_frame());
}

void connection_core_t::stop(std::uint32_t code) {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, request] : pending) {
    request->done = true;
    request->code = code;
  }
  hooks_.send = nullptr;
  close_requested_ = false;
  auto listeners = std::move(listeners_.entries);
  listeners_.entries.clear();
  for (const auto& [address, listener] : listeners) {
    tell(listener, [&](i_tqnet_connection_listener_t& l) {
      l.tqnet_connection_closed(peer_, static_cast<std::int32_t>(code));
    });
  }
}

bool connection_core_t::on_address_logout(const rpc_address_logout_t& logout,
                                          std::uint32_t own_process_id) {
  bool removed = false;
  std::vector<quiver::rpc_address_t> gone;
  for (const auto& [address, listener] : listeners_.entries) {
    if (!quiver::is_proxy_connected(listener.get())) gone.push_back(address);
  }
  for (const auto& address : gone) {
    listeners_.entries.erase(address);
    removed = true;
    if (hooks_.send) {
      rpc_address_logout_t record = logout;
      if (record.address.process_id == 0) record.address.process_id = own_process_id;
      if (record.address.network_id == 0) record.address.network_id = own_;
      hooks_.send(address_logout_frame(record));
    }
  }
  return removed && listeners_.entries.empty();
}

}  // namespace quiver_impl
