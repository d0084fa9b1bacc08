// The typed requests of the main relay connection: each builds one packet,
// waits for (or posts) it through the packet-connection core and copies
// the reply's fields to its outputs only when the reply is a success.

#include "base/strings/text_number.h"
#include "relay/link/main_relay_conn.h"

namespace tqnet {

namespace {

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

template <class P, class... args_t>
base::auto_acquire_t<P> make(args_t&&... args) {
  return base::auto_acquire_t<P>(new P(std::forward<args_t>(args)...));
}

const base::auto_blob_t no_attachment;

}  // namespace

bool main_relay_conn_t::wox_enabled() {
  bool on = false;
  return base::try_string_to_bool(read(key_wox), on) && on;
}

result_t main_relay_conn_t::register_alias(const base::string_t& alias,
                                           base::string_t& registered) {
  base::auto_acquire_t<packet_05_t> reply;
  const result_t result =
      wait_typed(make<packet_04_t>(alias), reply, no_attachment, relay_timeout_ms_);
  if (result_is_success(result)) registered = reply->alias;
  return result;
}

std::uint32_t main_relay_conn_t::post_register_alias(const base::string_t& alias) {
  return post_request(make<packet_04_t>(alias));
}

result_t main_relay_conn_t::request_peer_info(const net_address_t& address, peer_info_t& peer,
                                              const base::auto_blob_t& attachment, bool flag) {
  auto request = make<peer_info_request_t>(address, flag ? 0u : 1u);
  if (!request->is_sendable()) return code(result_invalid_address);
  base::auto_acquire_t<peer_info_reply_t> reply;
  const result_t result = wait_typed(request, reply, attachment, relay_timeout_ms_);
  if (result_is_success(result)) peer = reply->peer;
  return result;
}

std::uint32_t main_relay_conn_t::post_peer_info_request(const net_address_t& address,
                                                        const base::auto_blob_t& attachment) {
  auto request = make<peer_info_request_t>(address, 1u);
  if (!request->is_sendable()) return 0;
  return post_request(request, attachment);
}

result_t main_relay_conn_t::request_id_list(const std::vector<std::uint32_t>& ids,
                                            std::vector<std::uint8_t>& states) {
  base::auto_acquire_t<id_list_reply_t> reply;
  const result_t result =
      wait_typed(make<id_list_request_t>(ids), reply, no_attachment, relay_timeout_ms_);
  if (result_is_success(result)) states = reply->states;
  return result;
}

result_t main_relay_conn_t::request_wox_wake(std::uint32_t client_id) {
  if (!wox_enabled()) return code(result_not_supported);
  logger_.info("wake through client %u", client_id);
  base::auto_acquire_t<packet_16_t> reply;
  return wait_typed(make<packet_15_t>(0u, client_id), reply, no_attachment, relay_timeout_ms_);
}

result_t main_relay_conn_t::wox_query() {
  if (!wox_enabled()) return code(result_not_supported);
  base::auto_acquire_t<wake_reply_t> reply;
  return wait_typed(make<wake_request_t>(std::uint8_t{1}), reply, no_attachment, relay_timeout_ms_);
}

result_t main_relay_conn_t::report_wox_device(const std::uint8_t (&device_id)[16],
                                              const mac_list_t& macs) {
  if (!wox_enabled()) return code(result_not_supported);
  base::auto_acquire_t<wake_reply_t> reply;
  return wait_typed(make<wake_request_t>(device_id, macs), reply, no_attachment, relay_timeout_ms_);
}

result_t main_relay_conn_t::blob_info(const base::string_t& name, base::auto_blob_t& digest,
                                      std::uint32_t& total_size, std::uint32_t& chunk_size) {
  base::auto_acquire_t<update_reply_t> reply;
  const result_t result = wait_typed(make<update_request_t>(std::uint8_t{1}, 0u, name), reply,
                                     no_attachment, relay_timeout_ms_);
  if (result_is_success(result)) {
    digest = reply->blob;
    total_size = reply->values[1];
    chunk_size = reply->values[2];
  }
  return result;
}

result_t main_relay_conn_t::open_blob(const base::string_t& name, std::uint32_t& handle,
                                      bool no_timeout) {
  base::auto_acquire_t<update_reply_t> reply;
  const result_t result =
      wait_typed(make<update_request_t>(std::uint8_t{2}, no_timeout ? 1u : 0u, name), reply,
                 no_attachment, no_timeout ? 0 : relay_timeout_ms_);
  if (result_is_success(result)) handle = reply->values[1];
  return result;
}

std::uint32_t main_relay_conn_t::post_chunk_request(std::uint32_t handle, std::uint32_t chunk) {
  return post_request(make<update_request_t>(std::uint8_t{3}, handle, base::string_t(), chunk));
}

result_t main_relay_conn_t::close_blob(std::uint32_t handle) {
  base::auto_acquire_t<update_reply_t> reply;
  return wait_typed(make<update_request_t>(std::uint8_t{4}, handle), reply, no_attachment,
                    relay_timeout_ms_);
}

result_t main_relay_conn_t::query_update(const base::string_t& text, std::uint32_t platform,
                                         base::string_t& out_text, version_record_t& version) {
  base::auto_acquire_t<version_reply_t> reply;
  const result_t result = wait_typed(
      make<version_query_t>(std::uint8_t{1}, 0u, static_cast<std::uint8_t>(platform), text), reply,
      no_attachment, relay_timeout_ms_);
  if (result_is_success(result)) {
    out_text = reply->text;
    version = {platform, reply->major, reply->minor, reply->patch, reply->build};
  }
  return result;
}

result_t main_relay_conn_t::fetch_text(std::uint64_t key, const base::auto_blob_t& attachment,
                                       base::string_t& text) {
  text_reply_t reply;
  const result_t result = text_request(1, 0, key, base::string_t(), attachment, reply);
  if (result_is_success(result)) text = reply.text;
  return result;
}

result_t main_relay_conn_t::store_text(std::uint64_t key, const base::string_t& text,
                                       const base::auto_blob_t& attachment) {
  text_reply_t reply;
  return text_request(2, 0, key, text, attachment, reply);
}

result_t main_relay_conn_t::text_request(std::uint8_t kind, std::uint32_t value, std::uint64_t key,
                                         const base::string_t& text,
                                         const base::auto_blob_t& attachment, text_reply_t& reply) {
  base::auto_acquire_t<packet_24_t> answer;
  const result_t result =
      wait_typed(make<packet_23_t>(kind, value, key, kind == 2 ? text : base::string_t()), answer,
                 attachment, relay_timeout_ms_);
  if (result_is_success(result)) {
    reply.value = answer->value;
    reply.text = answer->text;
  }
  return result;
}

std::uint32_t main_relay_conn_t::post_list_request(const base::auto_blob_t& attachment) {
  return post_request(make<packet_25_t>(), attachment);
}

std::uint32_t main_relay_conn_t::post_u64_request(std::uint64_t value) {
  return post_request(make<packet_27_t>(value));
}

result_t main_relay_conn_t::query_named_value(const base::string_t& name, base::string_t& value) {
  base::auto_acquire_t<value_reply_t> reply;
  const result_t result =
      wait_typed(make<value_request_t>(name), reply, no_attachment, relay_timeout_ms_);
  if (!result_is_success(result)) {
    logger_.error("value \"%s\": %s", name.c_str(), result_to_string(result).c_str());
    return result;
  }
  if (reply->type == value_reply_t::type_text)
    value = reply->text;
  else
    logger_.error("value \"%s\" has type %u, not text", name.c_str(), unsigned{reply->type});
  return result;
}

result_t main_relay_conn_t::query_numeric_value(std::uint64_t& value) {
  base::auto_acquire_t<value_reply_t> reply;
  const result_t result =
      wait_typed(make<value_request_t>(1u), reply, no_attachment, relay_timeout_ms_);
  if (!result_is_success(result)) {
    logger_.error("numeric value: %s", result_to_string(result).c_str());
    return result;
  }
  if (reply->type == value_reply_t::type_u64)
    value = reply->u64;
  else
    logger_.error("numeric value has type %u, not u64", unsigned{reply->type});
  return result;
}

std::uint32_t main_relay_conn_t::post_claim_alias(const base::string_t& alias,
                                                  const base::string_t& text, std::uint32_t first,
                                                  std::uint32_t second, std::uint64_t flags,
                                                  std::uint64_t value,
                                                  const base::auto_blob_t& attachment) {
  auto request = make<packet_2f_t>();
  request->value = flags;
  request->text = alias;
  request->extra = value;
  request->second_text = text;
  request->channel = second;
  request->number = static_cast<std::uint16_t>(first);
  return post_request(request, attachment);
}

void main_relay_conn_t::send_client_event(std::uint32_t kind, const base::string_t& text) {
  queue_packet(packet_ref_t(make<packet_31_t>(kind, text)));
}

result_t main_relay_conn_t::wol_register_macs(const mac_list_t& macs) {
  auto request = make<packet_32_t>(packet_32_t::kind_register_macs);
  request->macs = macs;
  logger_.intern("registering %zu MAC addresses", macs.size());
  base::auto_acquire_t<packet_33_t> reply;
  const result_t result = wait_typed(request, reply, no_attachment, wol_wait_ms_);
  logger_.intern("MAC registration: %s", result_to_string(result).c_str());
  return result;
}

result_t main_relay_conn_t::wol_set_group(std::vector<std::uint32_t> ids) {
  std::erase(ids, 0u);
  if (ids.size() > 25) ids.resize(25);
  base::string_t listed;
  for (const std::uint32_t id : ids) listed.append_joined(base::string_t::format("%u", id), ", ");
  logger_.intern("wake group: %s", listed.c_str());
  auto request = make<packet_32_t>(packet_32_t::kind_set_group);
  request->ids = ids;
  base::auto_acquire_t<packet_33_t> reply;
  const result_t result = wait_typed(request, reply, no_attachment, wol_wait_ms_);
  logger_.intern("wake group: %s", result_to_string(result).c_str());
  return result;
}

result_t main_relay_conn_t::wol_wake_client(std::uint32_t client_id) {
  logger_.intern("waking client %u", client_id);
  base::auto_acquire_t<packet_33_t> reply;
  const result_t result = wait_typed(make<packet_32_t>(packet_32_t::kind_wake_client, client_id),
                                     reply, no_attachment, wol_wait_ms_);
  logger_.intern("wake of %u: %s", client_id, result_to_string(result).c_str());
  return result;
}

result_t main_relay_conn_t::wol_set_mode(std::uint32_t mode) {
  logger_.intern("wake mode %u", mode);
  // The mode travels as one byte; a wider one would arrive as another mode.
  if (mode > 0xff) return result_t::from_result_code(result_invalid_argument);
  base::auto_acquire_t<packet_33_t> reply;
  const result_t result = wait_typed(make<packet_32_t>(packet_32_t::kind_set_mode, mode), reply,
                                     no_attachment, wol_wait_ms_);
  logger_.intern("wake mode: %s", result_to_string(result).c_str());
  return result;
}

result_t main_relay_conn_t::send_client_notification(std::uint32_t first, std::uint32_t second,
                                                     const base::auto_blob_t& blob) {
  base::auto_acquire_t<packet_3b_t> reply;
  return wait_typed(make<packet_3a_t>(first, second, blob), reply, no_attachment,
                    relay_timeout_ms_);
}

result_t main_relay_conn_t::request_network_config(base::auto_acquire_t<config_packet_t>& reply,
                                                   const config_packet_t* cached,
                                                   const base::auto_blob_t& attachment,
                                                   const base::string_t& text) {
  auto request = make<config_request_t>(text);
  if (cached) request->hold(*cached);
  base::auto_acquire_t<config_packet_t> got;
  const result_t result = wait_typed(request, got, attachment, relay_timeout_ms_);
  if (result_is_success(result)) reply = got;
  return result;
}

}  // namespace tqnet
