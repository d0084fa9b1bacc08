// The receive loop of the main relay connection: every message of a link
// is tested in a fixed order; replies reach their waiters, relay pushes
// reach the subscribers, and a few messages end the link.

#include "base/crypto/digest.h"
#include "base/strings/text_number.h"
#include "base/wire/config_packet.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "net/packets/relay_replies.h"
#include "relay/link/main_relay_conn.h"

namespace tqnet {

namespace {

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

// A packet of another component around kind 2, for the notification subscribers.
base::auto_acquire_t<packet_2e_t> wrapped(const packet_ref_t& packet) {
  base::auto_acquire_t<packet_2e_t> notification(
      new packet_2e_t(base::auto_acquire_t<base::acquirable_t>(packet)));
  return notification;
}

}  // namespace

main_relay_conn_t::link_end_t main_relay_conn_t::receive_loop(packet_stream_t& stream) {
  link_end_t end;
  while (!end.end) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) {
      // Only a quit empties the receive: the actor ends.
      logger_.info("quit: the relay connection ends");
      end = {true, true, code(result_quit)};
      break;
    }
    dispatch(msg, stream, end);
  }
  return end;
}

bool main_relay_conn_t::dispatch_reply(const fiber::msg_ref_t& msg) {
  const packet_channel_t* source = channel();
  if (auto p = packet_from<peer_info_reply_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<packet_16_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<wake_reply_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<value_reply_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<id_list_reply_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<packet_26_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<packet_28_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<update_reply_t>(msg, source)) return on_reply(p), true;
  if (auto p = packet_from<version_reply_t>(msg, source)) return on_reply(p), true;
  // Its code comes before its request id, so the registry form below does not fit it.
  if (auto p = packet_from<device_record_reply_t>(msg, source)) return on_reply(p), true;
  return false;
}

void main_relay_conn_t::reply_or_notify(const packet_ref_t& packet) {
  // The registry form: id, revision, then the request id and the code. A
  // filter may give a receive-only class, which cannot be written for
  // sending: its image is read instead.
  base::byte_buffer_t bytes;
  {
    base::prot::data_writer_be_t writer(bytes);
    writer.write_u8(packet->id());
    packet->write_image(writer);
  }
  std::uint32_t id = 0;
  result_t result = code(result_protocol_error);
  if (bytes.size() >= 6) {
    base::prot::data_reader_be_t reader(bytes.peek(bytes.size()) + 2, bytes.size() - 2);
    reader.read_u32(id);
    if (bytes.size() >= 7) result.read_tqnet_code(reader);
  }
  if (id != 0) {
    on_reply_with(packet, id, result);
    return;
  }
  events_.dispatch_server_notification(wrapped(packet));
}

void main_relay_conn_t::dispatch(const fiber::msg_ref_t& msg, packet_stream_t& stream,
                                 link_end_t& end) {
  packet_channel_t* link = channel();
  if (auto* registered = fiber::msg_cast<packet_filter_registered_msg_t>(msg)) {
    if (link) registered->filter->attach(*link);
  } else if (auto p = packet_from<packet_2e_t>(msg, link)) {
    events_.dispatch_server_notification(p);
  } else if (dispatch_reply(msg)) {
  } else if (auto p = packet_from<packet_36_t>(msg, link)) {
    if (result_is_success(p->result))
      settings_.network_report_acknowledged(pending_network_digest_);
    else
      logger_.error("local network report refused: %s", result_to_string(p->result).c_str());
    pending_network_digest_ = base::string_t();
  } else if (auto p = packet_from<packet_05_t>(msg, link)) {
    if (result_is_success(p->result)) {
      settings_.alias_changed(p->alias);
      std::uint32_t id = 0;
      base::try_string_to_uint32(read(key_id), id);
      notify_user_data(id, p->alias);
    }
    on_reply(p);
  } else if (auto p = packet_from<packet_24_t>(msg, link)) {
    on_reply(p);
  } else if (auto p = packet_from<packet_17_t>(msg, link)) {
    on_wake_request(*p);
  } else if (auto p = packet_from<packet_12_t>(msg, link)) {
    if (p->flags & 1) {
      settings_.alias_changed(p->alias);
      logger_.info("alias now \"%s\"", p->alias.c_str());
    }
  } else if (auto p = packet_from<packet_30_t>(msg, link)) {
    on_reply(p);
  } else if (auto p = packet_from<packet_39_t>(msg, link)) {
    events_.post_motd(p);
  } else if (auto p = packet_from<packet_33_t>(msg, link)) {
    on_reply(p);
  } else if (auto p = packet_from<packet_34_t>(msg, link)) {
    events_.post_wake_request(p->macs);
  } else if (auto p = packet_from<packet_3a_t>(msg, link)) {
    events_.post_client_notification(p);
  } else if (auto p = packet_from<packet_3b_t>(msg, link)) {
    on_reply(p);
  } else if (auto p = packet_from<config_packet_t>(msg, link)) {
    if (p->request_id != 0)
      on_reply(p);
    else
      events_.dispatch_server_notification(wrapped(packet_ref_t(p)));
  } else if (fiber::msg_cast<reconnect_msg_t>(msg)) {
    connector_->stop();
    end = {true, false, code(result_reconnect)};
  } else if (auto* change = fiber::msg_cast<connectivity_changed_msg_t>(msg)) {
    logger_.info("connectivity level %d while online", change->level);
  } else if (auto* error = event_from<stream_t::error_msg_t>(&stream, msg)) {
    end = {true, false, error->result};
  } else if (event_from<stream_t::close_msg_t>(&stream, msg)) {
    end = {true, false, code(result_closed)};
  } else if (auto p = packet_from<relay_refuse_t>(msg, link)) {
    logger_.error("the relay ended the link: %s", result_to_string(p->result).c_str());
    connector_->set_relays(p->groups);
    end = {true, false, p->result};
  } else if (auto* found = fiber::msg_cast<network_locations_msg_t>(msg)) {
    on_network_locations(found->locations);
  } else if (packet_ref_t converted =
                 link ? events_.offer_to_filters(*link, msg) : packet_ref_t()) {
    reply_or_notify(converted);
  } else if (packet_from<packet_55_reply_t>(msg, link)) {
    end = {true, false, code(result_unknown)};
  } else if (link && events_.offer_to_handlers(*link, msg)) {
  } else if (handle_message(msg)) {
  } else {
    logger_.error("unexpected message %s; dropped", fiber::msg_t::name_of(msg).c_str());
  }
}

void main_relay_conn_t::send_local_network_report() {
  // The records come back as network_locations_msg_t.
  collector_ = std::make_unique<network_location_collector_t>();
}

void main_relay_conn_t::on_network_locations(const network_locations_t& locations) {
  collector_.reset();
  if (!channel()) return;
  const base::string_t digest = network_identity_text(locations, true);
  if (digest == read(key_network_hash)) return;
  pending_network_digest_ = digest;
  logger_.info("local network report with %u records", locations.count());
  channel()->send_packet(0, packet_35_t(0, locations));
}

}  // namespace tqnet
