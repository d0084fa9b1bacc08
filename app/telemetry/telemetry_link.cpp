/*
 * Posts telemetry requests on the relay connection and recognises their answers. Posting stores
 * the number the connection gives the request, and a success or error message that bears a stored
 * number is claimed once and its number forgotten. A filter added in the constructor turns 0x41
 * packets into typed replies, so the link must exist before the first answer arrives.
 */
#include "app/telemetry/telemetry_link.h"

#include <memory>

#include "net/packet_msg.h"
#include "net/packet_registration.h"

namespace app {
namespace {

// Reads 0x41 on every link of the connection and gives it back as a reply,
// which the connection pairs with its request by number.
class telemetry_reply_filter_t : public tqnet::relay_packet_filter_t {
 public:
  tqnet::packet_ref_t convert(tqnet::packet_channel_t& channel,
                              const fiber::msg_ref_t& msg) override {
    if (auto reply = tqnet::packet_from<telemetry_reply_packet_t>(msg, &channel))
      return tqnet::packet_ref_t(reply);
    return tqnet::packet_ref_t();
  }
  void attach(tqnet::packet_channel_t& channel) override {
    const tqnet::network_packet_type_t type =
        tqnet::network_packet_type<telemetry_reply_packet_t>();
    channel.register_packet_type(type.id, type.decoder(), type.factory);
  }
};

}  // namespace

relay_telemetry_link_t::relay_telemetry_link_t(const tqnet::main_relay_conn_ref_t& connection)
    : connection_(connection) {
  // Without a connection no filter is added and post() drops the request, so nothing becomes
  // pending.
  if (connection_)
    connection_->events().add_filter(std::make_unique<telemetry_reply_filter_t>(),
                                     connection_->actor());
}

void relay_telemetry_link_t::post(const base::auto_acquire_t<telemetry_packet_t>& request) {
  if (connection_) pending_.insert(connection_->post_request(request));
}

bool relay_telemetry_link_t::take(const fiber::msg_ref_t& msg,
                                  base::auto_acquire_t<telemetry_reply_packet_t>& reply) {
  // Cleared first, so a failed request cannot leave the caller with the reply of an earlier call.
  reply = base::auto_acquire_t<telemetry_reply_packet_t>();
  if (auto* ok = fiber::msg_cast<tqnet::packet_conn_t::request_success_msg_t>(msg)) {
    // The connection is compared before the number is erased: another connection may use the same
    // number, and its answer must not use up ours.
    if (ok->connection != connection_.get() || pending_.erase(ok->id) == 0) return false;
    reply = tqnet::packet_from_ref<telemetry_reply_packet_t>(ok->reply);
    return true;
  }
  if (auto* error = fiber::msg_cast<tqnet::packet_conn_t::request_error_msg_t>(msg))
    return error->connection == connection_.get() && pending_.erase(error->id) != 0;
  return false;
}

}  // namespace app
