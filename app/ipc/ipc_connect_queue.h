#pragma once
// The connect queue of a listening process: its credential gate (a
// UNIX-domain socket whose backlog holds up to 32 requests, oldest first)
// and its event, both among the listener's user's objects. The requester
// of a link presents {its identity, its read and write mailbox} at the gate
// and signals the event; the listener takes the requests in order with the
// requester's pid and uid from the kernel.
//
// Nothing of it lives in shared memory, and no lock guards it: another
// user's process can neither hold up the listener nor write a request in
// somebody else's name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/ipc/ipc_connect_request.h"
#include "app/ipc/ipc_credentials.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_peer.h"
#include "base/logging/logger.h"
#include "base/process/named_event.h"
#include "base/process/process.h"

namespace app {

class ipc_connect_queue_t {
 public:
  static constexpr std::uint32_t capacity = ipc_credential_gate_t::capacity;

  ipc_connect_queue_t();
  ~ipc_connect_queue_t();
  ipc_connect_queue_t(const ipc_connect_queue_t&) = delete;
  ipc_connect_queue_t& operator=(const ipc_connect_queue_t&) = delete;

  // The listener: its credential gate and event.
  bool listen(const ipc_scope_t& scope, const base::upid_t& owner);
  // A requester of the listening process `owner`, which runs as
  // `owner_uid`.
  bool open(const ipc_scope_t& scope, const base::upid_t& owner, std::uint32_t owner_uid);

  enum post_result_t { posted, full, refused };
  // Presents the request at the listener's gate and signals its event.
  // With `segments` (two) they go along and the connection is kept in
  // `kept` (see ipc_credential_gate_t::present).
  post_result_t post(const ipc_connect_request_t& request, const int* segments = nullptr,
                     int* kept = nullptr);
  // The oldest request with the requester's verified identity; a request
  // whose requester the kernel does not vouch for comes with none. Requests
  // of other users are dropped, but at the system-wide service's queue.
  struct taken_t {
    ipc_connect_request_t request;
    std::optional<ipc_peer_t> peer;
    std::shared_ptr<ipc_link_handover_t> handover;
  };
  std::optional<taken_t> take();
  // Requests waiting.
  std::uint32_t pending();
  // Where take() hands registrations; without a sink they are dropped.
  using registration_sink_t =
      std::function<void(const ipc_connect_request_t&, const std::optional<ipc_peer_t>&)>;
  void set_registration_sink(registration_sink_t sink) { registrations_ = std::move(sink); }
  // The listener also removes the event's names.
  void close();

  bool is_open() const { return listener_ ? gate_.is_open() : opened_; }
  base::named_event_t& event() { return event_; }
  const base::system_object_name_t& name() const { return name_; }

  // Removes the names of the queue of `owner` (a dead process's).
  static void remove(const ipc_scope_t& scope, const base::upid_t& owner);

 private:
  base::logger_t logger_;
  base::system_object_name_t name_;
  bool listener_ = false;
  bool opened_ = false;
  bool open_to_all_ = false;
  base::upid_t owner_;
  std::uint32_t owner_uid_ = 0;
  // The mode the listener gives its event.
  std::uint32_t mode_ = 0600;
  base::named_event_t event_;
  ipc_credential_gate_t gate_;
  registration_sink_t registrations_;
};

}  // namespace app
