/*
 * Runs a socket either as a listener over a connect queue or as one end of a link over two
 * mailboxes, driven by waitables on the scheduler. A listener parks requests in pending_ until
 * another socket's accept() takes the front one; connect() starts a link from the requesting side.
 * Both end in watch_link(), whose callbacks read input, flush output and notice the peer's end.
 * full_ tracks the write side and decides when a wanted send notification is posted. close()
 * brings the socket back to idle and runs first in listen(), accept() and connect().
 */
#include "app/ipc/ipc_socket.h"

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "base/error/result.h"
#include "base/error/result_codes.h"
#include "fiber/scheduler.h"
#include "net/framing/socket_exception.h"

namespace app {

namespace {

// The longest the scheduler thread waits for a mailbox lock the peer holds:
// far above a copy of a full mailbox, and a peer that takes longer has
// broken the link.
constexpr std::uint32_t peer_lock_ms = 200;

}  // namespace

ipc_socket_t::ipc_socket_t(std::uint8_t mode)
    : packet_endpoint_t(mode), socket_logger_("ipc_socket") {}

ipc_socket_t::~ipc_socket_t() { close(); }

void ipc_socket_t::fail(ipc_link_error_t error) {
  throw tqnet::socket_exception_t(ipc_link_error_text(error));
}

void ipc_socket_t::listen(ipc_namespace_t& ns, const base::upid_t& self) {
  close();
  if (!link_.queue.listen(ns.scope(), self)) {
    throw tqnet::socket_exception_t("Creating the connect queue failed.");
  }
  scope_ = ns.scope();
  listening_ = true;
  // Kept as a plain pointer, and the sink below captures the same reference, so the namespace has
  // to outlive the listening state.
  listening_ns_ = &ns;
  if (ns.is_global() && ns.writes_table()) {
    link_.queue.set_registration_sink(
        [&ns](const ipc_connect_request_t& request, const std::optional<ipc_peer_t>& peer) {
          ns.on_registration(request, peer);
        });
  }
  scheduler()->add_waitable(
      &link_.queue.event(), 1, [this](std::uint32_t) { on_queue(); }, "IPC connect queue");
}

void ipc_socket_t::on_queue() {
  // Bounded: the queue holds at most 32.
  for (std::uint32_t i = 0; i < ipc_connect_queue_t::capacity; ++i) {
    std::optional<ipc_connect_queue_t::taken_t> taken = link_.queue.take();
    if (!taken) return;
    // Looked up now: the queue applies the registrations behind this
    // request as it reads them, before the link's fiber runs.
    std::optional<ipc_process_info_t> requester;
    // A request without a verified peer is still queued, with no requester.
    if (taken->peer) requester = describe_peer(*listening_ns_, *taken->peer);
    pending_.push_back(pending_t{*taken, std::move(requester)});
    // One message is posted per entry added to pending_; accept() and drop_next_request() each
    // remove one from the front.
    post(fiber::msg_ref_t(new accept_msg_t(this)));
  }
}

// Looks at the front request without removing it, so a caller can still accept or drop it. None
// stands both for an empty queue and for a requester that was not verified.
std::optional<std::uint32_t> ipc_socket_t::next_requester_uid() const {
  if (pending_.empty() || !pending_.front().taken.peer) return std::nullopt;
  return pending_.front().taken.peer->uid;
}

void ipc_socket_t::drop_next_request() {
  if (!pending_.empty()) pending_.pop_front();
}

void ipc_socket_t::watch_link() {
  {
    // peer() reads exit_event_ under the same lock.
    std::lock_guard<base::spinlock_t> guard(exit_lock_);
    exit_event_ = new base::process_exit_event_t(link_.peer.process);
  }
  // Set before the waitables are added, because their callbacks return at once on an unlinked
  // socket and close() removes them by this flag.
  linked_ = true;
  scheduler()->add_waitable(
      &link_.read_mailbox.event(), 1, [this](std::uint32_t) { on_readable(); }, "IPC read mailbox");
  scheduler()->add_waitable(
      exit_event_.get(), 1, [this](std::uint32_t) { on_peer_gone(); }, "IPC remote handle");
  set_receiving(true);
}

void ipc_socket_t::accept(ipc_namespace_t& ns, ipc_socket_t& listener) {
  close();
  if (listener.pending_.empty()) fail(ipc_link_no_request);
  const pending_t pending = listener.pending_.front();
  // Removed before the link is tried, so a request that fails is not met again by the next
  // accept().
  listener.pending_.pop_front();
  const ipc_link_error_t error = link_.accept(ns.scope(), pending.taken);
  if (error != ipc_link_ok) fail(error);
  scope_ = ns.scope();
  requester_ = pending.requester;
  accepted_ = true;
  watch_link();
}

void ipc_socket_t::connect(ipc_namespace_t& ns, const base::upid_t& self,
                           const base::upid_t& peer) {
  close();
  const ipc_link_error_t error = link_.request(ns.scope(), self, peer);
  if (error != ipc_link_ok) fail(error);
  scope_ = ns.scope();
  watch_link();
  post_connected();
}

base::upid_t ipc_socket_t::peer() {
  std::lock_guard<base::spinlock_t> guard(exit_lock_);
  return exit_event_ ? exit_event_->process() : base::upid_t();
}

std::optional<ipc_peer_t> ipc_socket_t::verified_peer() const {
  if (!linked_) return std::nullopt;
  return link_.peer;
}

std::optional<ipc_process_info_t> describe_link_peer(ipc_namespace_t& ns,
                                                     const ipc_socket_t& socket) {
  const std::optional<ipc_peer_t> kernel = socket.verified_peer();
  if (!kernel) return std::nullopt;
  // The accepting side gives the answer stored when the request left the queue; the table may have
  // changed since. The connecting side has no such record and looks it up now.
  if (socket.is_accepted()) return socket.requester();
  return describe_peer(ns, *kernel);
}

std::optional<ipc_process_info_t> describe_peer(ipc_namespace_t& ns, const ipc_peer_t& kernel) {
  ipc_process_info_t info = ns.describe(kernel.process);
  // A table entry counts when its user id agrees with the kernel's: an entry for user 1000 on a
  // process running as 1001 gives none. A process without an entry passes with role none and the
  // kernel's uid.
  if (info.role != ipc_role_none && info.user_id != kernel.uid) return std::nullopt;
  info.process = kernel.process;
  info.user_id = kernel.uid;
  return info;
}

base::string_t ipc_socket_t::text() const {
  return base::string_t::format("ipc link to %u", link_.peer.process.pid);
}

bool ipc_socket_t::write_mailbox_full() {
  std::uint32_t fill = 0;
  if (!link_.write_mailbox.lock(peer_lock_ms)) {
    fail_link("the peer holds the mailbox lock");
    return false;
  }
  const bool ok = link_.write_mailbox.fill(fill);
  link_.write_mailbox.unlock();
  return ok && fill == ipc_mailbox_bytes_t::capacity;
}

std::uint32_t ipc_socket_t::write(const void* bytes, std::uint32_t length) {
  if (!linked_ || !link_.write_mailbox.is_valid()) return 0;
  std::uint32_t taken = 0;
  std::uint32_t fill = 0;
  if (!link_.write_mailbox.lock(peer_lock_ms)) {
    fail_link("the peer holds the mailbox lock");
    return 0;
  }
  ipc_mailbox_t& box = link_.write_mailbox;
  const bool ok = box.append(bytes, length, taken) && box.fill(fill);
  link_.write_mailbox.unlock();
  if (!ok) {
    fail_link("the peer's mailbox header is broken");
    return 0;
  }
  // Signalled after the unlock, so the woken peer does not run into our own lock.
  if (taken != 0) link_.write_mailbox.signal();
  // During a pass of on_readable() full_ is `reading`, and a write replaces it just when the
  // mailbox ends up full. A write that leaves room keeps `reading`, so the end of the pass
  // decides; outside a pass the same write sets `room`.
  if (full_ != reading || fill == ipc_mailbox_bytes_t::capacity) {
    full_ = fill == ipc_mailbox_bytes_t::capacity ? full : room;
  }
  return taken;
}

std::uint32_t ipc_socket_t::read(void* buffer, std::uint32_t length) {
  if (!linked_ || !link_.read_mailbox.is_valid()) return 0;
  std::uint32_t taken = 0;
  std::uint32_t fill = 0;
  if (!link_.read_mailbox.lock(peer_lock_ms)) {
    fail_link("the peer holds the mailbox lock");
    return 0;
  }
  ipc_mailbox_bytes_t box = link_.read_mailbox.bytes();
  // The fill is read before the take, since the signal below depends on whether the mailbox was
  // full before room was made.
  const bool ok = box.fill(fill) && box.take(buffer, length, taken);
  link_.read_mailbox.unlock();
  if (!ok) {
    fail_link("the mailbox header is broken");
    return 0;
  }
  // The writer waits for room only when it found the mailbox full.
  if (fill == ipc_mailbox_bytes_t::capacity && taken != 0) link_.write_mailbox.signal();
  return taken;
}

void ipc_socket_t::on_readable() {
  if (!linked_) return;
  if (!link_.read_mailbox.lock(peer_lock_ms)) {
    fail_link("the peer holds the mailbox lock");
    return;
  }
  // The flag is read first and the input processed afterwards, so bytes the peer left before
  // closing are still handled before the link is closed here.
  const bool peer_closed = link_.read_mailbox.bytes().closed();
  link_.read_mailbox.unlock();
  if (peer_closed) {
    process_input();
    // A bad frame among the last bytes has ended the link already.
    if (!linked_) return;
    close();
    post_closed(result_t());
    return;
  }
  full_ = reading;
  process_input();
  if (!linked_) return;
  // The peer signals this event for freed room as well as for new bytes, so waiting output is
  // tried on each wake-up.
  flush();
  // If the lock fails in here, fail_link() has closed the socket and cleared
  // send_notification_wanted_, so nothing is posted below.
  if (full_ == reading) full_ = write_mailbox_full() ? full : room;
  if (send_notification_wanted_ && full_ == room) {
    send_notification_wanted_ = false;
    post(fiber::msg_ref_t(new send_ntf_msg_t(this)));
  }
}

void ipc_socket_t::on_peer_gone() {
  if (!linked_) return;
  // The exit is handled once; close() calls this again and then finds no event to remove.
  drop_exit_event();
  // The peer may have exited with bytes still in the mailbox, so input is processed before the
  // close is reported.
  process_input();
  if (!linked_) return;
  close();
  post_closed(result_t::from_desk_rt_code(2));
}

void ipc_socket_t::drop_exit_event() {
  base::auto_acquire_t<base::process_exit_event_t> gone;
  {
    std::lock_guard<base::spinlock_t> guard(exit_lock_);
    // The local reference keeps the event in existence until the scheduler has let go of it, and
    // lets that call run outside the spinlock.
    gone = exit_event_;
    exit_event_ = nullptr;
  }
  if (gone) scheduler()->remove_waitable(gone.get());
}

void ipc_socket_t::on_close() { close(); }

void ipc_socket_t::fail_link(const char* why) {
  // One broken link may be noticed at several places; the first closes it and the others return
  // here, so one close is posted.
  if (!linked_) return;
  socket_logger_.error("%s: %s; the link ends", text().c_str(), why);
  close();
  post_closed(result_t::from_result_code(result_protocol_error));
}

void ipc_socket_t::request_send_notification() {
  // While the mailbox is full or a read pass is running the wish is just noted; on_readable()
  // posts the message once it finds room.
  if (full_ != room) {
    send_notification_wanted_ = true;
    return;
  }
  post(fiber::msg_ref_t(new send_ntf_msg_t(this)));
}

void ipc_socket_t::close() {
  // The scheduler was given pointers to events inside link_, so they are removed before link_ is
  // closed.
  if (listening_) scheduler()->remove_waitable(&link_.queue.event());
  if (linked_) {
    scheduler()->remove_waitable(&link_.read_mailbox.event());
    drop_exit_event();
  }
  // Takes linked_ as it was, so the flag is reset after this call.
  link_.close(linked_);
  pending_.clear();
  listening_ns_ = nullptr;
  requester_.reset();
  accepted_ = false;
  linked_ = false;
  listening_ = false;
  full_ = room;
  send_notification_wanted_ = false;
}

}  // namespace app
