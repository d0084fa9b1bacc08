#pragma once
// What one RPC connection does with its frames, apart from its socket and
// fiber: the listeners of the client apartments behind it, the storage
// requests waiting for their replies, address logouts, and the close
// negotiation. Frames go out through `send`, which is empty once the
// connection has no send buffer.

#include <cstdint>
#include <functional>
#include <map>

#include "base/logging/logger.h"
#include "rpc/net/interfaces/service.h"
#include "rpc/net/service/frames.h"

namespace quiver_impl {

class connection_core_t {
 public:
  struct hooks_t {
    std::function<void(const base::auto_blob_t&)> send;
    // The service's answers and notices (its storage provider and close handler).
    std::function<quiver::object_ref_t(const guid_t&)> storage_object;
    std::function<void(std::uint64_t)> close_requested;
    std::function<void(std::uint64_t)> close_cancelled;
  };

  // A storage request on the requesting fiber's stack.
  struct pending_request_t {
    bool done = false;
    std::uint32_t code = 0;
    quiver::object_ref_t result;
  };

  connection_core_t(std::uint64_t own_client_id, std::uint64_t peer_client_id, hooks_t hooks,
                    bool verbose = false);

  std::uint64_t peer() const { return peer_; }
  // An accepted connection learns its peer from the hello.
  void set_peer(std::uint64_t peer) { peer_ = peer; }
  bool can_send() const { return static_cast<bool>(hooks_.send); }
  bool close_requested() const { return close_requested_; }

  void add_listener(const quiver::rpc_address_t& address, const connection_listener_ref_t& l);
  void remove_listener(const quiver::rpc_address_t& address) { listeners_.entries.erase(address); }
  void set_listeners(const connection_listener_map_t& listeners) { listeners_ = listeners; }
  const connection_listener_map_t& listeners() const { return listeners_; }

  // One received frame. Throws quiver::except_t on a short frame.
  void on_frame(const base::auto_blob_t& frame);
  // Sends the request; the record stays pending until its reply or stop().
  // Throws rpc_e_disconnected without a send buffer.
  void begin_storage_request(const guid_t& id, pending_request_t& request);
  // A caller that stops waiting takes its record back.
  void forget_request(pending_request_t& request);
  void post(const base::auto_blob_t& frame) {
    if (hooks_.send) hooks_.send(frame);
  }
  // close(false): asks the peer to close (rpc_e_disconnected without a send
  // buffer). close(true) and stop(code): every listener is told and removed,
  // pending requests end with the code, nothing is sent any more.
  void request_close();
  void stop(std::uint32_t code);
  void reject_close() {
    if (hooks_.send) hooks_.send(close_reject_frame());
  }
  // An apartment went: listeners whose proxies are gone are removed and the
  // peer is told. True when that removed the last listener (the connection
  // then closes).
  bool on_address_logout(const rpc_address_logout_t& logout, std::uint32_t own_process_id);

  std::size_t pending_count() const { return pending_.size(); }

 private:
  void traffic_from_peer();
  // A listener that throws (its proxy found the runtime wants disconnects
  // reported) costs only its own notice.
  template <class F>
  void tell(const connection_listener_ref_t& listener, F&& notice);

  mutable base::logger_t logger_;
  std::uint64_t own_;
  std::uint64_t peer_;
  hooks_t hooks_;
  bool close_requested_ = false;
  connection_listener_map_t listeners_;
  std::map<std::uint64_t, pending_request_t*> pending_;
  std::uint64_t next_request_ = 1;
};

}  // namespace quiver_impl
