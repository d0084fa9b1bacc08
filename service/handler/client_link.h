#pragma once
// The message handler on one client link: who the client is (the kernel's
// uid, the registered role only when it matches the kernel's word), the
// per-link state (peer watches, relay lookups, roster requests), and one
// operation per row of the client protocol.

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "app/ipc/ipc_process_table.h"
#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "fiber/retry_timer.h"
#include "net/address/net_address.h"
#include "net/packet_msg.h"
#include "relay/link/main_relay_conn.h"
#include "service/core/service_messages.h"
#include "service/handler/client_policy.h"
#include "service/handler/handler_components.h"
#include "service/handler/handler_state.h"
#include "service/handler/peer_watch.h"
#include "service/handler/roster_ops.h"
#include "service/handler/trace_collection.h"

namespace app {

class service_core_t;
class ipc_socket_t;
class access_secret_packet_t;
class framed_packet_writer_t;
struct handler_state_t;

// The kernel's word on the link's process, and the registered role when
// the registration names that same process and uid.
link_identity_t verify_link(ipc_socket_t& socket, const ipc_process_info_t& peer);

class client_link_t {
 public:
  client_link_t(service_core_t& core, handler_state_t& state, const ipc_process_info_t& peer,
                ipc_socket_t& socket, framed_packet_writer_t& writer);
  ~client_link_t();
  client_link_t(const client_link_t&) = delete;
  client_link_t& operator=(const client_link_t&) = delete;

  void run();

 private:
  // Set-up; false when a quit ended it.
  bool set_up();
  void install_packets();
  void install_packet(std::uint8_t id);
  // False: leave the loop.
  bool handle(const fiber::msg_ref_t& msg);
  bool handle_actor_message(const fiber::msg_ref_t& msg);
  bool handle_packet(const fiber::msg_ref_t& msg);
  void clean_up();

  // The policy, with a log line for a refusal.
  bool admit(std::uint8_t id, std::uint32_t kind);
  policy_facts_t facts() const;
  void send(const tqnet::packet_t& packet);
  // The handler's own, else the service core's; null when neither has one.
  i_network_config_t* network_config() const;
  // To processes of a role and this link's user.
  bool forward(std::uint32_t role, const tqnet::packet_ref_t& packet, bool all);

  // Rows (client_link_rows.cpp, client_link_relay.cpp, client_link_control.cpp).
  void on_envelope(const tqnet::packet_ref_t& packet, std::uint32_t session_number);
  void on_session_value(const tqnet::packet_ref_t& packet, std::uint32_t session_number);
  void on_clipboard_handover(const tqnet::packet_ref_t& packet);
  void on_numbered_request(const tqnet::packet_ref_t& packet);
  void on_backend_answer(const tqnet::packet_ref_t& packet, std::uint32_t request_id);
  void on_control_request(const tqnet::packet_ref_t& packet, std::uint32_t request_id,
                          std::uint32_t kind);
  void on_control_answer(const tqnet::packet_ref_t& packet, std::uint32_t request_id);
  void on_key_table(const tqnet::packet_ref_t& packet, std::uint32_t op, std::uint32_t key,
                    std::uint8_t value);

  void on_peer_request(std::uint32_t kind, std::uint32_t client_id, const base::string_t& alias,
                       const base::auto_blob_t& correlation);
  void update_watcher();
  void stop_watcher();
  void on_relay_reply(const tqnet::packet_conn_t::request_success_msg_t& reply);
  bool state_roster_answer(std::uint32_t number,
                           const tqnet::packet_conn_t::request_success_msg_t& reply);
  bool wox_enabled() const;

  void on_service_control(std::uint8_t kind, std::uint8_t value, std::uint32_t uid);
  void on_system_command(std::uint32_t kind);
  void on_trace_collection(const base::string_t& source, const base::string_t& destination);
  void on_traces_collected(const traces_collected_msg_t& collected);
  void on_config_reset();
  void on_screen_recording(const tqnet::packet_ref_t& packet, std::uint8_t flag);
  void end_block_of_this_link();

  // The service's components (client_link_components.cpp).
  void set_up_account();
  void set_up_link_components();
  bool handle_component_packet(const fiber::msg_ref_t& msg);
  bool handle_component_message(const fiber::msg_ref_t& msg);
  // Stores or removes the two-factor key, or invalidates the logon tokens,
  // and answers on the link.
  void on_access_secret(const access_secret_packet_t& packet);
  void on_comment_request(std::uint8_t kind, std::uint32_t value, std::uint64_t item,
                          const base::string_t& text, const base::auto_blob_t& data);
  void on_discovery_list();
  void switch_discovery(bool on);
  bool relay_type_1() const;

  service_core_t& core_;
  handler_state_t& state_;
  base::logger_t log_;
  ipc_process_info_t record_;
  link_identity_t identity_;
  ipc_socket_t& socket_;
  framed_packet_writer_t& writer_;
  tqnet::main_relay_conn_ref_t relay_;
  std::unique_ptr<tqnet::relay_watch_t> relay_watch_;
  bool connection_listed_ = false;

  // Relay requests of this link, by request number.
  std::map<std::uint32_t, tqnet::net_address_t> lookups_;
  std::map<std::uint32_t, char> tags_;
  std::map<std::uint32_t, base::string_t> alias_claims_;

  // The entries of this link's 0x66 requests.
  entry_list_t entries_;

  peer_watch_list_t watches_;
  fiber::fiber_ref_t watcher_;
  bool watcher_stop_ = false;
  std::unique_ptr<i_peer_relay_t> peer_relay_;

  i_roster_client_t* roster_client_ = nullptr;
  fiber::retry_timer_t roster_timer_;
  std::unique_ptr<roster_ops_t> roster_;

  link_components_t components_;
  std::shared_ptr<i_user_account_t> account_;
  // The link's running trace collections, at most a few; last, so they end
  // first.
  std::list<std::unique_ptr<trace_collector_t>> traces_;
};

}  // namespace app
