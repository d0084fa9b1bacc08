#pragma once
// The service's one permanent link to the relay network. Its actor
// "main_relay_conn" finds a relay through the relay connector, registers
// (the relay's acceptance becomes the client id, alias and relay state in
// the settings), dispatches everything the relay sends, and connects again
// at once when a link ends. Only a search the connector gives up, or a
// quit, ends the actor.

#include <cstdint>
#include <memory>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "net/address/network_fingerprint.h"
#include "net/packets/client_info.h"
#include "net/packets/config_request.h"
#include "net/packets/connect_state.h"
#include "net/packets/peer_info.h"
#include "net/packets/relay_replies.h"
#include "net/packets/relay_requests.h"
#include "net/path_monitor.h"
#include "net/tls_context.h"
#include "relay/link/relay_connector.h"
#include "relay/link/relay_events.h"
#include "relay/link/relay_state_settings.h"
#include "relay/link/udp_wake.h"
#include "relay/vconn/packet_conn.h"
#include "relay/vconn/vconn_conn.h"

namespace tqnet {

class main_relay_conn_t : public vconn_conn_t, public i_connectivity_listener_t {
 public:
  // On a fiber. `finder` and `listening` may be null; `config` may not.
  main_relay_conn_t(vconn_routing_t* manager, config::config_provider_t* config,
                    const tls_context_ref_t& tls_context, const base::string_t& custom_client_id,
                    const base::string_t& client_source, system_proxy_finder_t* finder = nullptr,
                    i_punch_listening_t* listening = nullptr);
  ~main_relay_conn_t() override;

  // Before start: where the relay search takes the proxy password from.
  void set_password_source(relay_connector_t::password_source_t source);
  void start() override;
  void on_connected(const packet_channel_ref_t& channel) override;
  void on_disconnected(const result_t& result, bool final) override;
  // From the network path monitor's queue.
  void on_connectivity_changed(std::uint32_t level) override;

  void request_reconnect();
  // On the subscribing fiber: the current status at once, then every change.
  void subscribe_connect_state();
  void unsubscribe_connect_state();
  connect_state_t connect_state() const { return connector_->status(); }
  bool set_short_timeouts(bool on) { return connector_->set_short_timeouts(on); }
  // Keeps the record; while connected, sends a copy without the personal
  // texts when the digest of the whole record differs from the stored one.
  void update_client_info(const client_info_t& record);

  // Relay requests (relay_requests.cpp). Waiting ones return the reply's
  // own result and fill their outputs only on success; a reply of another
  // type gives result_protocol_error. Posted ones give the request id.
  static constexpr std::uint32_t request_timeout_ms = 57500;
  static constexpr std::uint32_t wol_timeout_ms = 10000;
  result_t register_alias(const base::string_t& alias, base::string_t& registered);
  std::uint32_t post_register_alias(const base::string_t& alias);
  result_t request_peer_info(const net_address_t& address, peer_info_t& peer,
                             const base::auto_blob_t& attachment, bool flag);
  std::uint32_t post_peer_info_request(const net_address_t& address,
                                       const base::auto_blob_t& attachment);
  result_t request_id_list(const std::vector<std::uint32_t>& ids,
                           std::vector<std::uint8_t>& states);
  result_t request_wox_wake(std::uint32_t client_id);
  result_t wox_query();
  result_t report_wox_device(const std::uint8_t (&device_id)[16], const mac_list_t& macs);
  result_t blob_info(const base::string_t& name, base::auto_blob_t& digest,
                     std::uint32_t& total_size, std::uint32_t& chunk_size);
  result_t open_blob(const base::string_t& name, std::uint32_t& handle, bool no_timeout);
  std::uint32_t post_chunk_request(std::uint32_t handle, std::uint32_t chunk);
  result_t close_blob(std::uint32_t handle);
  struct version_record_t {
    std::uint32_t platform = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    std::uint64_t value = 0;
  };
  result_t query_update(const base::string_t& text, std::uint32_t platform,
                        base::string_t& out_text, version_record_t& version);
  result_t fetch_text(std::uint64_t key, const base::auto_blob_t& attachment, base::string_t& text);
  result_t store_text(std::uint64_t key, const base::string_t& text,
                      const base::auto_blob_t& attachment);
  // Either of the two above (kind 1 fetch, 2 store) with every field the
  // request and its reply carry.
  struct text_reply_t {
    std::uint32_t value = 0;
    base::string_t text;
  };
  result_t text_request(std::uint8_t kind, std::uint32_t value, std::uint64_t key,
                        const base::string_t& text, const base::auto_blob_t& attachment,
                        text_reply_t& reply);
  std::uint32_t post_list_request(const base::auto_blob_t& attachment);
  std::uint32_t post_u64_request(std::uint64_t value);
  result_t query_named_value(const base::string_t& name, base::string_t& value);
  result_t query_numeric_value(std::uint64_t& value);
  std::uint32_t post_claim_alias(const base::string_t& alias, const base::string_t& text,
                                 std::uint32_t first, std::uint32_t second, std::uint64_t flags,
                                 std::uint64_t value, const base::auto_blob_t& attachment);
  void send_client_event(std::uint32_t kind, const base::string_t& text);
  result_t wol_register_macs(const mac_list_t& macs);
  result_t wol_set_group(std::vector<std::uint32_t> ids);
  result_t wol_wake_client(std::uint32_t client_id);
  result_t wol_set_mode(std::uint32_t mode);
  result_t send_client_notification(std::uint32_t first, std::uint32_t second,
                                    const base::auto_blob_t& blob);
  result_t request_network_config(base::auto_acquire_t<config_packet_t>& reply,
                                  const config_packet_t* cached,
                                  const base::auto_blob_t& attachment, const base::string_t& text);
  // Tests: the 57.5 s and 10 s waits shortened.
  void set_request_timeouts_for_test(std::uint32_t relay_ms, std::uint32_t wol_ms) {
    relay_timeout_ms_ = relay_ms;
    wol_wait_ms_ = wol_ms;
  }

  // Tests: wake tasks of packet 0x17 use these timers and port and admit
  // these addresses. Before start.
  void set_wake_for_test(const wake_timing_t& timing, const wake_admission_t& admission) {
    wake_timing_ = timing;
    wake_admission_ = std::make_unique<wake_admission_t>(admission);
  }

  relay_events_t& events() { return events_; }
  relay_connector_t& connector() { return *connector_; }
  std::uint32_t relay_type();
  bool relay_type_is_1() { return relay_type() == 1; }

  // Settings written by the connection.
  static constexpr const char* key_state = "tq.tqnet.relay.state";
  static constexpr const char* key_type = "tq.tqnet.relay.type";
  static constexpr const char* key_fatal = "tq.tqnet.relay.fatal_result";
  static constexpr const char* key_alias = "tq.tqnet.alias";
  static constexpr const char* key_id = "tq.tqnet.id";
  static constexpr const char* key_version = "tq.tqnet.cur_version";
  static constexpr const char* key_wox = "tq.features.wox";
  static constexpr const char* key_wox_devices = "tq.wox.devices";
  static constexpr const char* key_network_id = "tq.tqnet.network_id";
  static constexpr const char* key_network_hash = "tq.tqnet.network_hash";
  static constexpr const char* key_stats_hash = "tq.tqnet.client_stats_hash";

 private:
  // Sends and waits; `reply` is set only when the reply is a `reply_t`.
  template <class reply_t, class request_t>
  result_t wait_typed(const base::auto_acquire_t<request_t>& request,
                      base::auto_acquire_t<reply_t>& reply, const base::auto_blob_t& attachment,
                      std::uint32_t timeout_ms) {
    packet_ref_t got;
    const result_t result = send_request_and_wait(request, got, attachment, timeout_ms);
    if (got && !dynamic_cast<reply_t*>(got.get()))
      return result_t::from_result_code(result_protocol_error);
    if (!result_is_success(result)) return result;
    auto* typed = dynamic_cast<reply_t*>(got.get());
    if (!typed) return result_t::from_result_code(result_protocol_error);
    reply = base::auto_acquire_t<reply_t>(typed);
    return typed->result;
  }
  bool wox_enabled();

  void run();
  // Whether the actor ends (after a quit).
  bool run_link(const packet_stream_ref_t& stream);
  void register_client(packet_channel_t& channel);
  result_t connect_handler(const fiber::msg_ref_t& msg);
  std::uint32_t drain_reconnects();
  void on_status(const connect_state_t& state);
  base::string_t read(const char* key);
  void notify_user_data(std::uint32_t client_id, const base::string_t& alias);

  // The receive loop and its rows (relay_dispatch.cpp). Each row returns
  // whether it took the message; `end` is set when the link ends.
  struct link_end_t {
    bool end = false;
    bool final = false;
    result_t result = result_t::from_result_code(result_unknown);
  };
  link_end_t receive_loop(packet_stream_t& stream);
  void dispatch(const fiber::msg_ref_t& msg, packet_stream_t& stream, link_end_t& end);
  bool dispatch_reply(const fiber::msg_ref_t& msg);
  void reply_or_notify(const packet_ref_t& packet);
  void send_local_network_report();
  // Packet 0x17: the relay's list of wake devices (kind 2) or a request to
  // wake devices on this network (kind 1), each on a task of its own.
  void on_wake_request(const packet_17_t& packet);
  void on_network_locations(const network_locations_t& locations);

  relay_events_t events_;
  base::logger_t logger_;
  client_info_t client_info_;
  std::unique_ptr<relay_connector_t> connector_;
  base::string_t pending_network_digest_;
  // Gathers the local-network records off the scheduler thread.
  std::unique_ptr<network_location_collector_t> collector_;
  config::config_provider_t* config_;
  relay_state_settings_t settings_;
  std::uint32_t relay_timeout_ms_ = request_timeout_ms;
  std::uint32_t wol_wait_ms_ = wol_timeout_ms;
  // Reports the wake answers on this connection; cut off when the actor ends.
  class wake_link_t;
  base::auto_acquire_t<wake_link_t> wake_link_;
  wake_requester_ref_t wake_requester_;
  wake_timing_t wake_timing_;
  std::unique_ptr<wake_admission_t> wake_admission_;
};

using main_relay_conn_ref_t = base::auto_acquire_t<main_relay_conn_t>;

// The holder a fiber serving one client process keeps: subscribes and
// unsubscribes the connect state, and unsubscribes at the end for sure.
class relay_watch_t {
 public:
  explicit relay_watch_t(const main_relay_conn_ref_t& connection) : connection_(connection) {}
  ~relay_watch_t() {
    unsubscribe();
    connection_.reset();
  }
  relay_watch_t(const relay_watch_t&) = delete;
  relay_watch_t& operator=(const relay_watch_t&) = delete;
  void subscribe() {
    if (connection_) connection_->subscribe_connect_state();
  }
  void unsubscribe() {
    if (connection_) connection_->unsubscribe_connect_state();
  }

 private:
  main_relay_conn_ref_t connection_;
};

}  // namespace tqnet
