/*
 * Sets up and takes down the pair of mailboxes that makes a link, for both of its ends. The
 * requester creates the two and posts them to the listener's connect queue; the acceptor takes
 * that request and attaches to the same pair crosswise, so that what one side writes the other
 * reads. Between processes of one user the mailboxes are found by name, and the names go once both
 * sides have them mapped. For a peer of another user they are sealed segments whose descriptors
 * travel with the request, and both mailboxes of an end share one socket. A step that fails closes
 * the mailboxes opened before it.
 */
#include "app/ipc/ipc_link_parts.h"

#include <unistd.h>

#include "platform/object_home.h"

namespace app {

namespace {

// Bounds the wait in close() for a lock that the peer may never give back.
constexpr std::uint32_t closing_lock_ms = 50;

}  // namespace

// The switch has no default, so a compiler can warn about an error without a case; such a value
// would get the empty text of ipc_link_ok.
const char* ipc_link_error_text(ipc_link_error_t error) {
  switch (error) {
    case ipc_link_ok:
      return "";
    case ipc_link_source_create:
      return "Source mailbox creation failed.";
    case ipc_link_destination_create:
      return "Destination mailbox creation failed.";
    case ipc_link_queue_open:
      return "Opening the remote connect queue failed.";
    case ipc_link_queue_overflow:
      return "Remote connect queue overflow.";
    case ipc_link_no_request:
      return "No pending request on the listen socket.";
    case ipc_link_unverified:
      return "The requesting process could not be verified.";
    case ipc_link_source_open:
      return "Source mailbox couldn't be opened.";
    case ipc_link_destination_open:
      return "Destination mailbox couldn't be opened.";
    case ipc_link_invalid_peer:
      return "Invalid UPID.";
  }
  return "";
}

// Both mailboxes must exist before the post, since the listener may take the request at once and
// open them.
ipc_link_error_t ipc_link_parts_t::request(const ipc_scope_t& scope, const base::upid_t& self,
                                           const base::upid_t& peer_process) {
  if (!peer_process.is_valid()) return ipc_link_invalid_peer;
  ipc_link_error_t error = ipc_link_ok;
  // Without facts about the peer the own uid stands in, which selects named mailboxes; the check
  // before the post then fails the request. Past the error check `facts` is therefore set.
  const std::optional<ipc_peer_t> facts = current_process_facts(peer_process.pid);
  const std::uint32_t peer_uid = facts ? facts->uid : static_cast<std::uint32_t>(::geteuid());
  // A peer of another user never shares a lock or a named segment with us.
  const bool sealed = peer_uid != static_cast<std::uint32_t>(::geteuid());
  // The system-wide service keeps objects of its own among a linked user's
  // (the user's apartment): the directory is there once we link.
  if (sealed) (void)platform::object_home(static_cast<std::uint32_t>(::geteuid()));
  if (!(sealed ? read_mailbox.create_sealed(true) : read_mailbox.create(scope, self, peer_uid))) {
    error = ipc_link_source_create;
  } else if (!(sealed ? write_mailbox.create_sealed(false)
                      : write_mailbox.create(scope, self, peer_uid))) {
    error = ipc_link_destination_create;
  } else if (!facts || !queue.open(scope, peer_process, facts->uid)) {
    error = ipc_link_queue_open;
  } else {
    ipc_connect_request_t request;
    request.pid = self.pid;
    request.tag = self.word;
    request.read_mailbox = read_mailbox.number();
    request.write_mailbox = write_mailbox.number();
    // The order is a contract with accept_sealed(): index 0 is the mailbox the requester reads,
    // index 1 the one it writes.
    const int segments[2] = {read_mailbox.sealed_fd(), write_mailbox.sealed_fd()};
    int kept = -1;
    const ipc_connect_queue_t::post_result_t posted =
        queue.post(request, sealed ? segments : nullptr, sealed ? &kept : nullptr);
    if (kept >= 0) {
      auto socket = std::make_shared<ipc_link_socket_t>(kept);
      read_mailbox.set_link_socket(socket);
      write_mailbox.set_link_socket(socket);
    }
    if (posted == ipc_connect_queue_t::full) error = ipc_link_queue_overflow;
    if (posted == ipc_connect_queue_t::refused) error = ipc_link_queue_open;
    // A sealed link cannot do without the socket, so a post that succeeded but gave none back
    // counts as a failure.
    if (posted == ipc_connect_queue_t::posted && sealed && kept < 0) error = ipc_link_queue_open;
  }
  if (error != ipc_link_ok) {
    // The peer is not told, as the link never came about; this also removes the names just
    // created.
    close(false);
    return error;
  }
  // The id the caller asked for replaces the one in the facts, so `peer` names exactly the process
  // that was requested.
  peer = *facts;
  peer.process = peer_process;
  return ipc_link_ok;
}

ipc_link_error_t ipc_link_parts_t::accept(const ipc_scope_t& scope,
                                          const ipc_connect_queue_t::taken_t& taken) {
  // The numbers in the request are seen from the requester's side and cross over here: if it reads
  // 6 and writes 7, this end reads 7 and writes 6.
  const base::upid_t requester = taken.request.process();
  ipc_link_error_t error = ipc_link_ok;
  ipc_link_handover_t* handover = taken.handover.get();
  if (!taken.peer) {
    error = ipc_link_unverified;
  } else if (handover != nullptr) {
    return accept_sealed(*handover, *taken.peer);
  } else if (taken.peer->uid != static_cast<std::uint32_t>(::geteuid())) {
    // Another user's named objects would be locked and mapped here.
    error = ipc_link_source_open;
  } else if (!read_mailbox.open(scope, requester, taken.request.write_mailbox, taken.peer->uid)) {
    error = ipc_link_source_open;
  } else if (!write_mailbox.open(scope, requester, taken.request.read_mailbox, taken.peer->uid)) {
    error = ipc_link_destination_open;
  }
  if (error != ipc_link_ok) {
    // When the second open fails the first mailbox is already open, so both are closed.
    read_mailbox.close();
    write_mailbox.close();
    // The requester's mailboxes are of no use to anybody now.
    ipc_mailbox_t stale;
    for (const std::uint32_t number : {taken.request.read_mailbox, taken.request.write_mailbox}) {
      if (taken.peer && stale.open(scope, requester, number, taken.peer->uid)) {
        stale.remove_names();
        stale.close();
      }
    }
    return error;
  }
  // Both sides hold the mappings now; the names are not needed any more.
  read_mailbox.remove_names();
  write_mailbox.remove_names();
  peer = *taken.peer;
  return ipc_link_ok;
}

ipc_link_error_t ipc_link_parts_t::accept_sealed(ipc_link_handover_t& handover,
                                                 const ipc_peer_t& requester) {
  if (handover.socket < 0) return ipc_link_unverified;
  auto socket = std::make_shared<ipc_link_socket_t>(ipc_link_handover_t::release(handover.socket));
  // The requester's write mailbox is this side's read mailbox.
  ipc_link_error_t error = ipc_link_ok;
  // true marks the mailbox this end reads, as with create_sealed() in request().
  if (!read_mailbox.adopt_sealed(ipc_link_handover_t::release(handover.segments[1]), true)) {
    error = ipc_link_source_open;
  } else if (!write_mailbox.adopt_sealed(ipc_link_handover_t::release(handover.segments[0]),
                                         false)) {
    error = ipc_link_destination_open;
  }
  if (error != ipc_link_ok) {
    read_mailbox.close();
    write_mailbox.close();
    return error;
  }
  // Attached only after both segments were adopted; on a failure the local pointer is the last one
  // and the socket object goes with it.
  read_mailbox.set_link_socket(socket);
  write_mailbox.set_link_socket(socket);
  peer = requester;
  return ipc_link_ok;
}

void ipc_link_parts_t::close(bool tell_peer) {
  if (tell_peer && write_mailbox.is_valid()) {
    // One byte that never goes back to 0: set even when the peer holds or
    // broke the lock, so a closing side never waits on it for long.
    const bool held = write_mailbox.lock(closing_lock_ms);
    write_mailbox.set_closed();
    // Only a lock taken here is given back; after a timeout it may still be the peer's.
    if (held) write_mailbox.unlock();
    // Comes after the flag and the unlock, so a peer that wakes finds the mailbox closed and the
    // lock free.
    write_mailbox.signal();
  }
  // Matters for a request nobody accepted: otherwise the acceptor has removed the names.
  read_mailbox.remove_names();
  write_mailbox.remove_names();
  read_mailbox.close();
  write_mailbox.close();
  queue.close();
}

}  // namespace app
