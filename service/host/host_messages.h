#pragma once
// What other fibers of the service post to a session host: a channel
// envelope of a local client process (forward_msg_t) and a packet to send
// (send_packet_msg_t of the service core, routed by the session kind).

#include "fiber/msg.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "service/core/service_messages.h"

namespace app {

using envelope_ref_t = base::auto_acquire_t<channel_envelope_packet_t>;

class forward_msg_t : public fiber::message_t<forward_msg_t> {
 public:
  static constexpr const char msg_name[] = "forward_msg_t";
  explicit forward_msg_t(const envelope_ref_t& what) : envelope(what) {}
  FIBER_MSG_FIELDS(envelope)
  envelope_ref_t envelope;
};

}  // namespace app
