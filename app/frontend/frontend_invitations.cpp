// The frontend's side of the invitation service's packets: what it sent
// and received goes into the user's invitation store, and a peer's answer
// changes only an invitation the store holds for that peer. Anything else
// (a forged or stale answer) is dropped with a line.

#include "app/frontend/frontend.h"
#include "app/invitations/invitation_store.h"

namespace app {

namespace {

bool holds(const invitation_list_t& list, const invitation_t& from_peer) {
  for (const invitation_t& held : list) {
    if (held.client_id == from_peer.client_id && held.has_token(from_peer.token)) return true;
  }
  return false;
}

}  // namespace

void frontend_t::on_invitation(const base::auto_acquire_t<invitation_packet_t>& packet) {
  invitation_store_t* store = invitations_.get();
  if (store == nullptr) return;
  const invitation_t& invitation = packet->invitation;
  switch (packet->event) {
    case invite_sent:
      if (!holds(store->created(), invitation)) store->add_created(invitation);
      logger_.info("Invitation sent: %s", invitation.to_log_text().c_str());
      return;
    case invite_received:
      if (!holds(store->received(), invitation)) store->add_received(invitation);
      logger_.info("Invitation received: %s", invitation.to_log_text().c_str());
      return;
    case created_rejected:
    case created_canceled:
      if (!holds(store->created(), invitation)) break;
      store->remove_created(invitation.token);
      logger_.info("Invitation %s: %s",
                   packet->event == created_rejected ? "rejected" : "cancelled",
                   invitation.to_log_text().c_str());
      return;
    case received_canceled:
    case received_rejected:
      if (!holds(store->received(), invitation)) break;
      store->remove_received(invitation.token);
      logger_.info("Received invitation %s: %s",
                   packet->event == received_canceled ? "cancelled" : "rejected",
                   invitation.to_log_text().c_str());
      return;
    default:
      logger_.debug("Invitation event %u", unsigned{packet->event});
      return;
  }
  logger_.warning("An invitation answer (%u) matching none of ours is dropped: %s",
                  unsigned{packet->event}, invitation.to_log_text().c_str());
}

void frontend_t::on_invitation_notice(
    const base::auto_acquire_t<invitation_notice_packet_t>& packet) {
  const invitation_t& invitation = packet->invitation;
  if (packet->kind == 0) {
    logger_.info("Invitee look-up: code %u, %s", unsigned{packet->code()},
                 invitation.to_log_text().c_str());
    return;
  }
  invitation_store_t* store = invitations_.get();
  // A refusal from a peer names its sender; only one we invited counts.
  if (store == nullptr || !holds(store->created(), invitation)) {
    logger_.warning("An invitation failure (%u) matching none of ours is dropped: %s",
                    unsigned{packet->code()}, invitation.to_log_text().c_str());
    return;
  }
  logger_.info("The invitation failed (code %u): %s", unsigned{packet->code()},
               invitation.to_log_text().c_str());
}

}  // namespace app
