/*
 * Opens, accepts and closes virtual connections directly between two clients, on top of the packet
 * exchange in packet_conn_t. An incoming open request is parked in pending_ and announced to the
 * incoming listener by its request id; accept_vconn later takes it from there and sends the
 * answer. An outgoing open waits in the calling fiber while handle_message passes the peer's
 * answer to on_reply. Outgoing closes and frames carry the peer's id, while an incoming close is
 * routed by this end's own id.
 */
#include "relay/vconn/client_conn.h"

namespace tqnet {

client_conn_t::client_conn_t(vconn_routing_t* manager)
    : packet_conn_t(manager), client_logger_("client_conn") {}

client_conn_t::~client_conn_t() { pending_.clear(); }

// The reply is filled in even when its own result is a failure, so callers must test the returned
// result before using it. With no answer at all, for instance after a time-out, reply stays as it
// was and the wait's result is returned.
result_t client_conn_t::send_open_request(packet_conn_t& connection,
                                          const base::auto_acquire_t<vconn_open_packet_t>& request,
                                          base::auto_acquire_t<vconn_open_reply_packet_t>& reply,
                                          const base::auto_blob_t& attachment,
                                          std::uint32_t timeout_ms) {
  packet_ref_t answer;
  const result_t result = connection.send_request_and_wait(request, answer, attachment, timeout_ms);
  if (!answer) return result;
  auto typed = packet_from_ref<vconn_open_reply_packet_t>(answer);
  if (!typed) return result_t::from_result_code(result_protocol_error);
  reply = typed;
  return typed->result;
}

// Blocks the calling fiber, with open_timeout_ms as the limit; peer_id is written only on success.
result_t client_conn_t::open_vconn(std::uint16_t local_id, std::uint16_t& peer_id) {
  base::auto_acquire_t<vconn_open_packet_t> request(
      new vconn_open_packet_t(connection_flags_t(), 0, local_id, ip_endpoint_list_t()));
  base::auto_acquire_t<vconn_open_reply_packet_t> reply;
  const result_t result =
      send_open_request(*this, request, reply, base::auto_blob_t(), open_timeout_ms);
  if (result_is_success(result) && reply) peer_id = reply->number;
  return result;
}

result_t client_conn_t::accept_vconn(std::uint32_t request_id, std::uint16_t local_id,
                                     std::uint16_t& peer_id) {
  base::auto_acquire_t<vconn_open_packet_t> request = pending_.take(request_id);
  if (!request) {
    client_logger_.warning("no open request %u to accept", request_id);
    return result_t::from_result_code(result_invalid_state);
  }
  peer_id = request->number;
  base::auto_acquire_t<vconn_open_reply_packet_t> answer(new vconn_open_reply_packet_t);
  answer->request_id = request_id;
  answer->result = result_t::from_tqnet_code(tqnet_success);
  answer->number = local_id;
  // The peer learns of a failed send only by its own time-out; the caller
  // is told at once.
  if (!send_packet(packet_ref_t(answer))) {
    client_logger_.warning("answer to open request %u not sent: not connected", request_id);
    // A closed connection gives the result it closed with; any other state without a link gives
    // result_invalid_state.
    return state() == state_closed ? close_result()
                                   : result_t::from_result_code(result_invalid_state);
  }
  return result_t::from_result_code(result_success);
}

// The result of send_packet is ignored: without a link no close goes out and the caller is not
// told.
void client_conn_t::close_vconn(std::uint16_t peer_id) {
  send_packet(packet_ref_t(new vconn_close_packet_t(peer_id)));
}

bool client_conn_t::send_blob(std::uint16_t, std::uint16_t peer_id, const base::auto_blob_t& blob) {
  return send_tagged_blob(peer_id, blob);
}

bool client_conn_t::send_pieces(std::uint16_t, std::uint16_t peer_id, const byte_piece_t* pieces,
                                std::uint32_t count) {
  return send_tagged_pieces(peer_id, pieces, count);
}

bool client_conn_t::handle_message(const fiber::msg_ref_t& msg) {
  packet_channel_t* own_channel = channel();
  if (own_channel) {
    if (auto open = packet_from<vconn_open_packet_t>(msg, own_channel)) {
      vconn_routing_t* routing = connection_manager();
      fiber::fiber_ref_t listener = routing ? routing->incoming_listener() : fiber::fiber_ref_t();
      if (!listener) {
        client_logger_.error("open request %u dropped: nobody listens", open->request_id);
        return true;
      }
      // Stored before the listener is told, because accept_vconn looks the request up by this id
      // and fails if it is not there.
      pending_.store(open->request_id, open);
      fiber::post(listener.get(), fiber::msg_ref_t(new vconn_accept_msg_t(this, open->request_id)));
      return true;
    }
    if (auto closed = packet_from<vconn_close_packet_t>(msg, own_channel)) {
      vconn_routing_t* routing = connection_manager();
      // closed->value is an id of this end, so it is looked up like the tag of an incoming frame.
      fiber::fiber_ref_t owner =
          routing ? routing->find_tag_receiver(closed->value) : fiber::fiber_ref_t();
      if (owner)
        fiber::post(owner.get(), fiber::msg_ref_t(new vconn_close_msg_t(this, closed->value)));
      return true;
    }
    if (auto reply = packet_from<vconn_open_reply_packet_t>(msg, own_channel)) {
      on_reply(reply);
      return true;
    }
  }
  return packet_conn_t::handle_message(msg);
}

}  // namespace tqnet
