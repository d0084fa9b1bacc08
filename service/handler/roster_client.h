#pragma once
// The service's roster client: each roster operation of a frontend becomes
// one request (0x1b) on the main relay connection, whose reply (0x1c)
// comes back to the fiber that posted it and is turned into the answer
// the frontend reads.

#include <cstdint>
#include <functional>
#include <memory>

#include "protocol/service/roster_relay_packets.h"
#include "relay/link/main_relay_conn.h"
#include "service/handler/roster_ops.h"

namespace app {

// Makes the connection decode 0x1c on every link and pair each reply with
// its request.
void register_roster_reply(const tqnet::main_relay_conn_ref_t& relay);

// The relay request for a frontend's operation; req_invalid for an
// operation the relay is not asked for (0, 21 and above).
roster_request_packet_t roster_request_of(const roster_items_packet_t& operation);
// The request for one change of a batch: 2 adds, 3 deletes, 4 renames the
// second book; req_invalid for another kind.
roster_request_packet_t roster_request_of(const roster_change_t& change);
// Posts it (the id is set by the connection); its id, never 0.
std::uint32_t post_roster_request(const tqnet::main_relay_conn_ref_t& relay,
                                  const base::auto_acquire_t<roster_request_packet_t>& request,
                                  const base::auto_blob_t& context = base::auto_blob_t());

// The frontend's answer for a relay reply; empty for another packet.
base::auto_acquire_t<roster_reply_packet_t> roster_answer_of(const tqnet::packet_ref_t& reply);

// Over the connection `relay` names at each call (null: nothing is sent).
// The reply reader is registered once per connection.
std::shared_ptr<i_roster_client_t> make_relay_roster_client(
    std::function<tqnet::main_relay_conn_ref_t()> relay);

}  // namespace app
