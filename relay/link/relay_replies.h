#pragma once
// The relay's answers to a link's hello, as every stage above the handshake
// holds them: its acceptance and its refusal.

#include "base/memory/acquirable.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

using relay_accept_ref_t = base::auto_acquire_t<relay_accept_t>;
using relay_refuse_ref_t = base::auto_acquire_t<relay_refuse_t>;

}  // namespace tqnet
