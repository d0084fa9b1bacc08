#pragma once
// What both endpoint flavours do to set a link up: the requester creates
// its two mailboxes and queues the request at the listener; the acceptor
// takes a verified request and opens the requester's mailboxes. Failures
// leave nothing open or named behind and say which step failed. Between
// processes of different users the mailboxes are sealed rings handed over
// with the request (app/ipc/ipc_mailbox.h); named ones are refused then.

#include <cstdint>
#include <optional>

#include "app/ipc/ipc_connect_queue.h"
#include "app/ipc/ipc_mailbox.h"
#include "app/ipc/ipc_peer.h"

namespace app {

enum ipc_link_error_t : std::uint32_t {
  ipc_link_ok = 0,
  ipc_link_source_create,
  ipc_link_destination_create,
  ipc_link_queue_open,
  ipc_link_queue_overflow,
  ipc_link_no_request,
  ipc_link_unverified,
  ipc_link_source_open,
  ipc_link_destination_open,
  ipc_link_invalid_peer,
};

// The socket's exception text for each failure.
const char* ipc_link_error_text(ipc_link_error_t error);

struct ipc_link_parts_t {
  ipc_mailbox_t read_mailbox;
  ipc_mailbox_t write_mailbox;
  ipc_connect_queue_t queue;
  ipc_peer_t peer;

  // The requester's side. The peer must run (its uid comes from /proc).
  ipc_link_error_t request(const ipc_scope_t& scope, const base::upid_t& self,
                           const base::upid_t& peer_process);
  // The acceptor's side, with a request its listener took.
  ipc_link_error_t accept(const ipc_scope_t& scope, const ipc_connect_queue_t::taken_t& taken);
  // Ends the link: marks the write mailbox closed (when `tell_peer`),
  // signals it, closes everything and removes the mailboxes' names.
  void close(bool tell_peer);

 private:
  // A link whose requester handed its sealed mailboxes over.
  ipc_link_error_t accept_sealed(ipc_link_handover_t& handover, const ipc_peer_t& requester);
};

}  // namespace app
