#pragma once
// The object of the service process: the only fiber scheduler, the IPC
// namespace with the service registered as role 1, the IPC listener whose
// links each get an "ipc_connection" fiber, and the main fiber's message
// loop. Everything runs on the scheduler thread; stop, the signal target,
// connectivity and sleep/wake are the only entries from other threads, and
// they only post.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "account/request_client.h"
#include "app/ipc/ipc_prefix.h"
#include "app/ipc/ipc_process_table.h"
#include "app/startup/service_runner.h"
#include "app/telemetry/telemetry.h"
#include "app/telemetry/telemetry_link.h"
#include "base/logging/logger.h"
#include "base/process/process.h"
#include "base/process/signal_forwarder.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "netservices/tunnel/tunnel_budget.h"
#include "platform/power/sleep_inhibitor.h"
#include "relay/link/main_relay_conn.h"
#include "service/core/frontend_link.h"
#include "service/core/invitation_host.h"
#include "service/core/ipc_registry.h"
#include "service/core/service_messages.h"
#include "service/core/session_entry.h"
#include "service/core/wol_host.h"
#include "service/core/wol_list_feed.h"
#include "service/security/login_backoff.h"
#include "service/security/proxy_password.h"

namespace config {
class config_provider_t;
}
namespace tqnet {
class connection_mgr_t;
class nyx_socket_t;
class i_nyx_conn_source_t;
}  // namespace tqnet
namespace account {
struct account_info_t;
}
namespace quiver_impl {
class tqnet_service_handle_t;
}

namespace app {

class config_host_t;
class ipc_namespace_t;
class ipc_socket_t;
class framed_packet_writer_t;
class connect_request_packet_t;
struct ipc_link_env_t;
class backend_launcher_t;
class i_outgoing_session_runner_t;
class i_client_link_handler_t;
class i_incoming_session_runner_t;
class process_start_info_t;
class i_recording_processes_t;
class screen_recording_service_t;
class notification_host_t;
class user_data_provider_t;
class session_queue_service_t;
class i_support_queue_host_t;
class discovery_service_t;
class service_network_t;
class service_tncl_t;
class i_network_config_t;

// Test seams and stand-ins; the defaults are the product's.
struct service_options_t {
  // The IPC namespace's key prefix; empty: the program's.
  base::string_t ipc_prefix;
  // 0: the per-user service never ends for want of clients.
  std::uint32_t idle_ms = 10000;
  // How long a network peer may take to send its first message.
  std::uint32_t first_message_ms = 30000;
  // How long a local client may take to send its first packet, and how many
  // links of one user may wait for theirs at once.
  std::uint32_t ipc_first_packet_ms = 10000;
  std::uint32_t ipc_silent_links_per_user = 8;
  // How often each link's online monitor polls the relay.
  std::uint32_t online_poll_ms = 15000;
  // The device identity's pauses are this many times shorter.
  std::uint32_t device_id_time_divisor = 1;
  // The support queue's time between a permit's renewals; 0: the server's.
  std::uint32_t support_queue_renewal_ms = 0;
  // Runs an outgoing session host; null: the stand-in that refuses.
  std::shared_ptr<i_outgoing_session_runner_t> outgoing;
  // Runs an admitted incoming session; null: the stand-in that refuses.
  std::shared_ptr<i_incoming_session_runner_t> incoming;
  // Serves client links after their hello; null: the stand-in that only
  // passes on what the core sends.
  std::shared_ptr<i_client_link_handler_t> links;
  // Builds the Wake-on-LAN service on the relay connection; null: none.
  wol_factory_t wol;
  // Builds the invitation service on the relay connection; null: none.
  invitation_factory_t invitations;
  // Stands in for "tq.features.screen_recording", which this build's
  // overrides force off; unset: the setting.
  std::optional<bool> screen_recording;
  // False: the embedding process waits for its own children (a service
  // inside a test, whose spawned commands a reap of every child would take).
  bool reap_children = true;
};

class updater_t;
class client_request_router_t;

class service_core_t : public i_service_object_t,
                       public base::i_signal_target_t,
                       public i_frontend_link_t {
 public:
  static constexpr std::uint32_t any_sub_id = ipc_registry_t::any_sub_id;
  // How often ended children are reaped without a SIGCHLD.
  static constexpr std::uint32_t reap_sweep_ms = 2000;

  service_core_t(void* host, bool system_wide, const base::upid_t& own,
                 service_options_t options = {});
  ~service_core_t() override;
  service_core_t(const service_core_t&) = delete;
  service_core_t& operator=(const service_core_t&) = delete;

  // i_service_object_t: runs the scheduler on this thread until it quits.
  void run() override;
  // The scheduler's exit code once run returned.
  std::uint32_t exit_code() const { return exit_code_; }
  // Any thread: the main loop ends and the sessions and links unwind; a
  // stop that takes longer than stop_deadline_ms quits the scheduler outright.
  void stop(std::int32_t exit_code);
  static constexpr std::uint32_t stop_deadline_ms = 20000;
  void on_signal(int signal) override;
  void on_connectivity_changed(std::int32_t state);
  void on_system_sleep() override;
  void on_system_wake() override;

  // Scheduler thread only: the live links, and sends to them (ipc_registry_t).
  ipc_registry_t& ipc_registry() { return ipc_registry_; }
  bool send_to_processes(std::int32_t role, std::uint32_t sub_id,
                         const service_packet_ref_t& packet, bool all) {
    return ipc_registry_.send_to_processes(role, sub_id, packet, all);
  }
  bool send_to_process(const ipc_process_info_t& key, const service_packet_ref_t& packet) {
    return ipc_registry_.send_to_process(key, packet);
  }
  bool forward_to_process(std::int32_t role, std::uint32_t sub_id, std::uint32_t session_id,
                          const service_packet_ref_t& packet) {
    return ipc_registry_.forward_to_process(role, sub_id, session_id, packet);
  }
  void broadcast_settings_update(std::uint32_t location, fiber::fiber_t* excluded) {
    ipc_registry_.broadcast_settings_update(location, excluded);
  }
  void broadcast_user_settings_update(std::uint32_t user, std::uint32_t location,
                                      fiber::fiber_t* excluded) {
    ipc_registry_.broadcast_user_settings_update(user, location, excluded);
  }
  // Any thread: the service changed a setting of its own at `location`;
  // while the main loop runs every client hears of it (0x07), so a
  // frontend follows e.g. the relay state the relay connection writes.
  void on_config_reloaded(std::uint32_t location);

  std::list<ipc_connection_entry_t>& ipc_connections() { return ipc_registry_.connections(); }
  std::set<const fiber::fiber_t*>& accept_links() { return ipc_registry_.accept_links(); }
  const service_options_t& options() const { return options_; }
  i_client_link_handler_t* link_handler() const { return options_.links.get(); }
  // The user's account information, kept by the link handler; false (and
  // an empty record) without one.
  bool get_account_info(std::uint32_t user, account::account_info_t& out);
  std::list<session_entry_t*>& sessions() { return sessions_; }
  std::int32_t active_session_count() const;
  std::int32_t count_sessions(std::uint32_t bits, std::uint32_t kind) const;

  // Null while no relay is configured (the service is offline then).
  tqnet::connection_mgr_t* connection_mgr() const { return connection_mgr_; }
  tqnet::main_relay_conn_ref_t relay_conn() const;
  // What outgoing sockets are made over; null while offline.
  tqnet::i_nyx_conn_source_t* conn_source() const { return conn_source_; }
  // The account requests of every user go through this one client, bound
  // to the relay connection; null while offline.
  tqnet::request_client_t* account_requests() const { return account_requests_.get(); }
  // The combined listener of network connections; null while offline.
  tqnet::nyx_socket_t* network_listener() const { return network_listener_; }
  login_backoff_t& login_backoff() { return login_backoff_; }
  // Scheduler thread: usage events of the clients go here (0x5d).
  telemetry_t& telemetry() { return telemetry_; }
  // Null while offline.
  client_request_router_t* request_router() const { return request_router_.get(); }
  updater_t* updater() const { return updater_.get(); }
  // The network-pushed configuration; null while no relay is configured.
  i_network_config_t* network_config() const;
  // The "notifications" network service while the main loop runs.
  notification_host_t* notification_host() const { return notification_host_; }
  // The support queue while the main loop runs; null when its custom-build
  // settings do not convert.
  session_queue_service_t* support_queue() const { return support_queue_.get(); }
  // Null while "tq.features.screen_recording" is off.
  screen_recording_service_t* screen_recording() const { return screen_recording_.get(); }
  // LAN discovery while the main loop runs and "tq.features.discovery" is on;
  // null otherwise.
  discovery_service_t* discovery() const { return discovery_.get(); }
  i_wol_host_t* wol() const { return wol_.get(); }
  // Null while offline or without a factory.
  i_invitation_host_t* invitations() const { return invitations_.get(); }
  // A user whose frontends get the discovered hosts from now on.
  void subscribe_discovery(std::uint32_t user);
  // Scheduler thread: logs the end of a session host's run.
  void report_session_closed(const session_entry_t& host);
  ipc_namespace_t* ipc_namespace() const { return ipc_namespace_; }
  ipc_socket_t* ipc_listener() const { return ipc_listener_; }
  backend_launcher_t* backend_launcher() const { return backend_launcher_; }
  config::config_provider_t* provider() const;
  // The tunnel connections all sessions of this service have open.
  tunnel_budget_t& tunnel_budget() { return tunnel_budget_; }
  i_outgoing_session_runner_t& outgoing_runner() const { return *options_.outgoing; }
  i_incoming_session_runner_t& incoming_runner() const { return *options_.incoming; }
  fiber::scheduler_t& scheduler() { return scheduler_; }
  fiber::fiber_t* main_fiber() const { return main_fiber_.get(); }
  fiber::fiber_t*& frontend_waiter() { return frontend_waiter_; }

  bool is_system_wide() const { return system_wide_; }
  // Null while no relay is configured.
  proxy_password_t* proxy_password() { return proxy_password_.get(); }
  void* host() const { return host_; }
  const base::upid_t& own_process() const { return own_; }
  bool restart_allowed() const { return false; }
  void mark_restart_pending();
  std::uint32_t last_activity() const { return last_activity_; }
  void touch();
  base::logger_t& logger() { return logger_; }

  // Backend start (on the calling fiber, which waits by receiving).
  base::upid_t start_backend(std::int32_t user, const process_start_info_t& info);
  // i_frontend_link_t: the answer reaches the fiber through frontend_waiter.
  bool send_to_frontend(std::uint32_t user, const service_packet_ref_t& packet) override;

  // "korvane/<version>/macos" as the relay sees it.
  static base::string_t client_path();
  static base::string_t client_path_for(std::uint32_t major, std::uint32_t minor,
                                        std::uint32_t patch, const char* suffix,
                                        std::uint32_t os_code);

 private:
  // Builds the service's parts (service_builder.h), serves until the stop,
  // and takes them down.
  void main_fiber_body();
  // The connection manager and what the core builds on the relay connection.
  void start_relay(service_network_t& network);
  // A session request, a link's first packet: the host is listed among the
  // sessions for the whole run; an outgoing session over the limit is refused.
  void run_session_request(ipc_socket_t& socket, framed_packet_writer_t& writer,
                           const connect_request_packet_t& request);
  // What a link's fiber reaches the core through (ipc_connection.h).
  ipc_link_env_t ipc_link_env();
  // False when the loop ends.
  bool handle_message(const fiber::msg_ref_t& msg, void* idle_timer);
  void on_process_stop(const base::upid_t& process, void* idle_timer);
  bool idle_check();
  bool relay_configured() const;
  void spawn_network_connection();
  // The relay connection's events to the main fiber, and what is built on it.
  void attach_relay_components(const tqnet::main_relay_conn_ref_t& relay);
  void detach_relay_components();
  bool handle_relay_message(const fiber::msg_ref_t& msg);
  // The connection manager the power callbacks post to (any thread).
  void set_power_target(tqnet::connection_mgr_t* manager);
  void reap_children();
  // Creates and starts, or stops and drops, the screen-recording service
  // by its setting (main fiber).
  void apply_screen_recording();
  void drop_screen_recording();
  // Holds system sleep off while "tq.service.prevent_sleep" is on.
  void apply_prevent_sleep();
  void release_prevent_sleep();
  // The support queue on the relay connection (support_queue_host.cpp).
  void start_support_queue(const tqnet::main_relay_conn_ref_t& relay);
  void stop_support_queue();
  // LAN discovery: built and dropped by the main fiber, the relay's key text
  // fetched on a child fiber, the engine's reports passed to the frontends.
  void build_discovery();
  void build_wol(const tqnet::main_relay_conn_ref_t& relay);
  // The invitation service (invitation_rows.cpp).
  void build_invitations(const tqnet::main_relay_conn_ref_t& relay);
  void drop_invitations();
  bool handle_invitation_message(const fiber::msg_ref_t& msg);
  void fetch_discovery_key();
  bool handle_discovery_message(const fiber::msg_ref_t& msg);

  base::logger_t logger_;
  void* host_;
  base::upid_t own_;
  bool system_wide_;
  service_options_t options_;
  std::unique_ptr<config_host_t> config_;
  fiber::scheduler_t scheduler_;
  ipc_registry_t ipc_registry_;
  std::list<session_entry_t*> sessions_;
  fiber::fiber_ref_t main_fiber_;
  tqnet::connection_mgr_t* connection_mgr_ = nullptr;
  ipc_namespace_t* ipc_namespace_ = nullptr;
  ipc_socket_t* ipc_listener_ = nullptr;
  tqnet::nyx_socket_t* network_listener_ = nullptr;
  tqnet::i_nyx_conn_source_t* conn_source_ = nullptr;
  quiver_impl::tqnet_service_handle_t* rpc_service_ = nullptr;
  login_backoff_t login_backoff_;
  telemetry_t telemetry_;
  std::unique_ptr<relay_telemetry_link_t> telemetry_link_;
  // Outlive the connection manager, whose relay search reads the password.
  std::unique_ptr<platform::i_secret_store_t> proxy_secrets_;
  std::unique_ptr<proxy_password_t> proxy_password_;
  std::unique_ptr<tqnet::request_client_t> account_requests_;
  tqnet::main_relay_conn_ref_t relay_;
  std::mutex power_mutex_;
  tqnet::connection_mgr_t* power_target_ = nullptr;
  std::unique_ptr<updater_t> updater_;
  std::unique_ptr<client_request_router_t> request_router_;
  std::unique_ptr<service_tncl_t> tncl_;
  std::unique_ptr<i_recording_processes_t> recording_processes_;
  std::unique_ptr<screen_recording_service_t> screen_recording_;
  std::unique_ptr<platform::i_sleep_inhibitor_t> sleep_inhibitor_;
  std::unique_ptr<i_support_queue_host_t> support_queue_host_;
  std::unique_ptr<session_queue_service_t> support_queue_;
  std::unique_ptr<discovery_service_t> discovery_;
  std::unique_ptr<i_wol_host_t> wol_;
  std::unique_ptr<wol_list_feed_t> wol_lists_;  // goes before wol_
  std::unique_ptr<i_invitation_host_t> invitations_;
  tunnel_budget_t tunnel_budget_{tunnel_service_connections};
  std::vector<std::uint32_t> discovery_subscribers_;
  backend_launcher_t* backend_launcher_ = nullptr;
  notification_host_t* notification_host_ = nullptr;
  fiber::fiber_t* frontend_waiter_ = nullptr;
  std::uint32_t last_activity_ = 0;
  std::uint32_t exit_code_ = 0;
  std::atomic<std::uint32_t> stop_code_{0};
  std::atomic<bool> stopping_{false};
  bool serving_settings_ = false;  // scheduler thread
};

// Reads `key` as decimal (or "#" hex) digits; 0 and false when missing or unparsable.
bool config_read_uint32(config::config_provider_t* provider, const base::string_t& key,
                        std::uint32_t& value);

// How long the per-user service waits for a client once the last one went:
// 10 s, or KORVANE_SERVICE_IDLE_MS where the test root (KORVANE_ROOT) is
// honoured too (0: it waits for ever).
std::uint32_t service_idle_ms();
// The local clients' first-packet deadline: KORVANE_IPC_FIRST_PACKET_MS where
// the test root is honoured, else the default.
std::uint32_t service_ipc_first_packet_ms();
// The online monitors' poll interval: KORVANE_ONLINE_POLL_MS where the test
// root is honoured, else the default.
std::uint32_t service_online_poll_ms();
// How long an identity-provider sign-in may wait: 120 s, or
// KORVANE_ACCOUNT_PROVIDER_WAIT_MS where the test root is honoured.
std::uint32_t service_account_provider_wait_ms();
// KORVANE_DEVICE_ID_TIME_DIVISOR where the test root is honoured, else 1.
std::uint32_t service_device_id_time_divisor();
// KORVANE_SQ_RENEWAL_MS where the test root is honoured, else 0 (the
// server's interval).
std::uint32_t service_support_queue_renewal_ms();

}  // namespace app
