#pragma once
// A link end for the processes without fibers: its work runs on the workers
// of the process's event dispatcher, received packets go to handlers by
// packet id through a packet dispatcher. Listening endpoints run the accept
// handler when requests wait; each request is accepted by a new endpoint.
//
// The endpoint's mutex is always taken before a mailbox's. Packets wait in
// the send buffer while the peer's mailbox is full, up to a bound: a packet
// that would pass it is refused (send gives false), so a stuck peer cannot
// make this process grow without end. Received packets wait for their
// handlers in a bounded queue: while it is full the endpoint leaves the
// peer's frames in the mailbox, so a peer that sends faster than the
// handlers take meets a full mailbox instead of growing this process.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/ipc/ipc_event_waitable.h"
#include "app/ipc/ipc_link_parts.h"
#include "app/ipc/ipc_names.h"
#include "app/ipc/ipc_peer.h"
#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "base/process/process_watcher.h"
#include "base/sync/mutex.h"
#include "base/sync/wait_handler.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/packet.h"
#include "base/wire/packet_dispatcher.h"
#include "base/wire/packet_handler.h"
#include "base/wire/packet_registry.h"
#include "net/framing/frame_cutter.h"

namespace base {
class event_dispatcher_t;
}  // namespace base

namespace app {

class ipc_endpoint_t : public base::dispatch_component_t {
 public:
  enum state_t : std::uint32_t { closed = 0, listening = 1, connected = 2, peer_gone = 3 };
  // Frames above this close the link.
  static constexpr std::uint32_t max_frame = 5u << 20;
  // Bytes the send buffer may hold beyond what the peer's mailbox took.
  static constexpr std::uint32_t max_pending = 4 * max_frame;

  // The received packets are served through a wake pipe of the endpoint's
  // own that every worker polls, whatever `wake` is: with a shared one, or
  // one that hands each signal to a worker picked in advance, a handler
  // that waits for another endpoint of the process could strand its
  // packets.
  ipc_endpoint_t(base::event_dispatcher_t* dispatcher, base::wake_pipe_t* wake);
  ~ipc_endpoint_t() override;

  bool listen(const ipc_scope_t& scope, const base::upid_t& self);
  bool connect(const ipc_scope_t& scope, const base::upid_t& self, const base::upid_t& peer);
  bool accept(ipc_endpoint_t& listener);

  void set_close_handler(const std::function<void()>& handler);
  void set_accept_handler(const std::function<void()>& handler);
  void add_packet_handler(const base::prot::packet_handler_slot_t& handler);
  void remove_packet_handler(const base::prot::packet_handler_t& handler);

  // Any thread. False when the packet was dropped: not connected, too
  // large, or the send buffer is full.
  bool send(const tqnet::packet_t& packet);
  struct statistics_t {
    std::uint64_t values[3] = {0, 0, 0};
  };
  statistics_t statistics() const { return statistics_t(); }

  std::uint32_t state();
  // The peer as the kernel tells it: for an accepted link the requester's
  // pid and uid from the credential gate, for a requested one the uid the
  // listener runs as.
  std::optional<ipc_peer_t> peer();
  std::uint32_t pending_bytes();
  // For tests: the link's mailboxes and the queue of received packets.
  ipc_link_parts_t& link_parts() { return link_; }
  base::prot::packet_dispatcher_t& received_queue() { return packets_; }

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  bool flush_locked();
  // Gives whether the read mailbox was full when the walk began.
  bool receive();
  void on_readable();
  void on_accept_signal();
  void on_peer_gone();
  // Leaves `connected` for `peer_gone` (once); gives whether the close
  // handler is to run.
  bool end_link_locked(const char* why);
  // Runs the close handler once every packet received before the end was
  // handled (at once when none waits).
  void close_after_received();
  void run_close_handler();
  // The packet dispatcher's entry for every handled id: the caller's
  // handler, then the count of handled packets.
  class forwarder_t;
  void handle_packet(std::uint32_t id, const base::auto_acquire_t<tqnet::packet_t>& packet);

  base::logger_t logger_;
  base::mutex_t mutex_;
  std::uint32_t state_ = closed;
  ipc_scope_t scope_;
  ipc_link_parts_t link_;
  ipc_shared_wake_t packet_wake_;
  base::prot::packet_dispatcher_t packets_;
  base::prot::packet_registry_t registry_;
  std::function<void()> close_handler_;
  std::function<void()> accept_handler_;
  base::byte_buffer_t send_buffer_;
  tqnet::frame_cutter_t cutter_;
  base::process_exit_event_t exit_event_;
  std::unique_ptr<ipc_event_waitable_t> read_event_;
  std::unique_ptr<ipc_event_waitable_t> queue_event_;
  std::unique_ptr<base::wait_handler_t> queue_wait_;
  std::unique_ptr<base::wait_handler_t> read_wait_;
  std::unique_ptr<base::wait_handler_t> exit_wait_;
  std::mutex handlers_lock_;
  base::prot::packet_handler_slot_t handlers_[256];
  std::uint64_t enqueued_ = 0;  // under mutex_
  std::uint64_t handled_ = 0;   // under mutex_
  bool close_pending_ = false;  // under mutex_
  // Under mutex_: the last walk left frames in the mailbox for want of
  // room in the packet queue; the peer ended meanwhile.
  bool input_held_ = false;
  bool gone_pending_ = false;
};

}  // namespace app
