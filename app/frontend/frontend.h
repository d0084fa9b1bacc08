#pragma once
// The application object of the controlling user interface: it owns the
// process's link to the service (an IPC endpoint over the IPC namespace),
// the event dispatcher the link runs on, and speaks the frontend's part of
// the client protocol: address-book (roster) requests and their answers,
// the open sessions of the account, session comments, wake-ups through
// another client, relay reconnects, settings reloads and LAN discovery.
//
// Abstract: the platform's frontend opens sessions, shows messages and
// follows the local roster. Its start sequence is start_dispatcher, the
// registration in the IPC namespace as a frontend, then connect_service on
// the control thread; shut_down ends it, and the platform's destructor
// calls it first, so no handler reaches a half-destroyed object.
//
// Locks: the roster lock guards the roster sink and the handling of
// roster answers and server notifications; the listener lock the
// open-session listeners and the discovery listener. Requests never take
// either, so a request may run while an answer is handled. Discovery work
// runs on the control thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/client/account_feature.h"
#include "app/client/listener_list.h"
#include "app/client/service_client.h"
#include "app/frontend/discovery_hosts.h"
#include "app/frontend/frontend_listeners.h"
#include "app/frontend/local_roster.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/messages/message_system.h"
#include "app/objects/app_base.h"
#include "app/telemetry/usage_reporter.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "base/sync/wake_pipe.h"
#include "base/threading/msg_loop_handle.h"
#include "config/store/config_item.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/service_packets.h"

namespace platform {
class main_queue_t;
}  // namespace platform

namespace app {

class i_ui_texts_t;
class invitation_store_t;
class roster_manager_t;
class i_roster_host_t;

// What the user interface asks for when it opens an outgoing session.
struct connect_request_t {
  // Session kinds the user interface asks for.
  static constexpr std::uint32_t desktop = 125;
  static constexpr std::uint32_t file_manager = 10;
  static constexpr std::uint32_t vpn = 200;

  base::string_t address;
  std::uint32_t session_type = desktop;
  std::optional<base::string_t> password;
  std::uint32_t flag = 0;
  std::uint64_t token_word = 0;
  base::auto_blob_t token;
  std::uint32_t further = 0;
  base::string_t first_text;
  base::string_t second_text;
  base::string_t third_text;
  // The support request the session is for; empty: none.
  base::string_t support_request;
};

class frontend_t : public app_base_t, public service_client_t {
 public:
  static constexpr const char* key_address_menu_defaults = "tq.ui.address_menu_defaults";
  static constexpr const char* key_discovery_enabled = "tq.discovery.enabled";
  static constexpr const char* key_discovery_feature = "tq.features.discovery";
  // The only server notification the frontend subscribes to.
  static constexpr std::uint16_t notice_rosters_changed = 1;
  // The category of address-book errors given to show_message.
  static constexpr std::uint32_t category_address_book = 2;

  // On the process's main queue; `queue` for a test's own.
  // `permission_profiles` translates the built-in legacy permission keys.
  frontend_t();
  explicit frontend_t(platform::main_queue_t& queue,
                      permission_profiles_factory_t permission_profiles = nullptr);
  ~frontend_t() override;
  frontend_t(const frontend_t&) = delete;
  frontend_t& operator=(const frontend_t&) = delete;

  // Life: starts the dispatcher and the control handle.
  void start_dispatcher();
  // Control thread: links to the service (IPC role 1) from `self`,
  // installs the handlers of the frontend and of the service client, and
  // starts the link. False when the link could not be set up.
  bool connect_service(const base::upid_t& self, const base::upid_t& service);
  // Control thread, once the service knows the process (after its client
  // properties): the account feature's first check, then one on each change
  // of its switch.
  void start_account_feature();
  // The in-app messages: started once the link is up (after
  // connect_service), stopped by shut_down. The platform asks for channel
  // 104 and the tile channels each time the relay comes up.
  void start_messages();
  void request_message_channels();
  message_system_t& message_system() { return *messages_; }
  // Any thread but the control thread: stops the link, the control handle
  // and the dispatcher. Idempotent.
  void shut_down();

  using config_host_t::provider;
  service_client_t& service_client() { return *this; }
  app_base_t& role_app() { return *this; }
  base::event_dispatcher_t& dispatcher() { return *dispatcher_; }
  // The workers' wake pipe, for the further endpoints of the platform.
  base::wake_pipe_t& wake_pipe() { return *wake_; }
  discovery_hosts_t& discovery_hosts() { return discovery_hosts_; }
  // Loaded when the dispatcher starts, saved at shut_down; its changes
  // come to on_local_roster_changed.
  local_roster_t& local_roster() { return *local_roster_; }
  // The user's invitations, from start_dispatcher to shut_down; null
  // outside that time.
  invitation_store_t* invitations() { return invitations_.get(); }
  // The address-book model, for the frontend's whole life; the window
  // attaches to it. It is also the roster records unless others are set.
  roster_manager_t& roster_manager() { return *roster_manager_; }
  std::uint32_t discovery_state() const { return discovery_state_.load(); }
  // Silent until the platform's start inits it with the link and the name
  // the local user is shown under.
  usage_reporter_t& usage_reporter() { return usage_reporter_; }
  ipc_namespace_t* ipc_namespace() override { return &namespace_; }
  ipc_endpoint_t* ipc_endpoint() override { return &endpoint_; }

  // Components of later subsystems; the records default to the
  // address-book model, the support queue to a stand-in that logs.
  // Neither is owned; each must outlive the frontend's use of it.
  void set_roster_records(i_roster_records_t* records);
  void set_support_queue(i_support_queue_t* support_queue);
  // The one set, else the stand-in that drops the service's packets.
  i_support_queue_t& support_queue() { return *support_queue_.load(); }

  // Roster requests (0x1f): false and nothing sent without a roster
  // sink or a link. The sink gets every answer; null detaches it.
  void set_roster_sink(i_roster_sink_t* sink);
  bool request_rosters();
  bool add_roster(const roster_t& roster);
  bool delete_roster(std::uint64_t roster_id);
  bool update_roster(const roster_t& roster);
  bool request_roster_items(std::uint64_t roster_id, const roster_query_t& query);
  bool update_roster_item(std::uint64_t roster_id, const roster_item_t& item);
  bool request_roster_tags(std::uint64_t roster_id, std::uint64_t word);
  bool add_roster_item(std::uint64_t roster_id, const roster_item_t& item);
  bool add_roster_items(std::uint64_t roster_id, const std::vector<roster_item_t>& items);
  bool delete_roster_items(std::uint64_t roster_id, const std::vector<std::uint64_t>& item_ids);
  bool tag_roster_items(std::uint64_t roster_id, const std::vector<std::uint64_t>& item_ids,
                        const std::vector<base::string_t>& tags);
  bool untag_roster_items(std::uint64_t roster_id, const std::vector<std::uint64_t>& item_ids,
                          const std::vector<base::string_t>& tags);
  bool delete_roster_tags(std::uint64_t roster_id, const std::vector<base::string_t>& tags);
  // One req_type 24 request: kind 2 per added, 3 per removed, then 4 per
  // updated book with the roster records' current book as the old value,
  // built and sent under the records' lock.
  bool send_roster_batch(const std::vector<roster_t>& added, const std::vector<roster_t>& updated,
                         const std::vector<roster_t>& removed);
  // 0x38 kind `kind`, flag word 0 or 1; only while a roster sink is set.
  bool subscribe_server_notices(std::uint16_t kind);
  bool unsubscribe_server_notices(std::uint16_t kind);

  // Open sessions of the account (0x31, 0x33); nothing without a listener.
  void add_open_session_listener(i_open_session_listener_t* listener);
  void remove_open_session_listener(i_open_session_listener_t* listener);
  bool request_open_sessions();
  bool select_open_session(std::uint64_t session_id);
  // 0x23 kind 2; nothing for session 0 or an empty comment.
  bool save_session_comment(std::uint64_t session_id, const base::string_t& comment);

  // 0x19: kind 1 wakes `client_id` through another client.
  bool send_wakeup_request(std::uint32_t client_id);
  // Kinds 2 and 3, value 0; any other kind sends nothing.
  bool send_wakeup_kind(std::uint8_t kind);

  // The default action of the address menu for an address: 0 none, 1, 2.
  std::uint32_t address_menu_default(const base::string_t& address);
  void set_address_menu_default(const base::string_t& address, std::uint32_t action);

  // 0x16 value 0: the service rebuilds its relay connection.
  void reconnect_relay() override;
  // To the service, which keeps it out of the settings files (0x7d).
  bool send_proxy_password(const std::string& password);
  // 0x07 with the location.
  void notify_config_reloaded(std::uint32_t location);
  void on_config_reloaded(std::uint32_t location) override { notify_config_reloaded(location); }

  // A desktop session for the support queue.
  bool connect_for_support(const base::string_t& address, const base::string_t& text);
  // A desktop session to `address` carrying the support request `request_id`.
  bool connect_for_request(const base::string_t& address, const base::string_t& request_id);
  // The translation of `key` (the key itself when none is known).
  base::string_t text_of(const char* key) { return translate(key); }

  // Control thread: stores it; elsewhere it is posted there.
  void set_discovery_listener(i_discovery_listener_t* listener);

  // Platform: opens an outgoing session.
  virtual bool connect(const connect_request_t& request) = 0;
  // Platform: shows a message; category 2 marks address-book errors.
  virtual void show_message(const base::string_t& title, const base::string_t& text,
                            std::uint32_t icon, std::uint32_t category) = 0;
  // Platform: the local roster or "tq.general.online_status.remote_client" changed.
  virtual void on_local_roster_changed() = 0;
  // Platform: the service's link closed (the platform stops the frontend).
  virtual void on_service_link_closed() {}

 protected:
  // The translated text of a key (the key itself when none is known).
  virtual base::string_t translate(const char* key);
  // The tables behind translate(), for a session's own texts (its chat).
  i_ui_texts_t& texts() { return *texts_; }
  void on_network_result(const result_t& result) override;

  // Packet handlers (endpoint workers; discovery moves to the control thread).
  void on_settings_reload(const base::auto_acquire_t<service_packet_07_t>& packet);
  void on_roster_reply(const base::auto_acquire_t<roster_reply_packet_t>& packet);
  void on_server_notice(const base::auto_acquire_t<service_packet_37_t>& packet);
  void on_open_sessions(const base::auto_acquire_t<service_packet_32_t>& packet);
  void on_open_session_result(const base::auto_acquire_t<service_packet_34_t>& packet);
  virtual void on_discovery_host(const base::auto_acquire_t<discovery_host_packet_t>& packet);
  virtual void on_discovery_hosts(const base::auto_acquire_t<discovery_hosts_packet_t>& packet);
  void on_discovery_state(const base::auto_acquire_t<discovery_state_packet_t>& packet);
  // The invitation service's packets (frontend_invitations.cpp).
  void on_invitation(const base::auto_acquire_t<invitation_packet_t>& packet);
  void on_invitation_notice(const base::auto_acquire_t<invitation_notice_packet_t>& packet);

 private:
  bool send(const tqnet::packet_t& packet);
  // Fills the token and sends, when a roster sink is set.
  bool send_roster_request(roster_items_packet_t& request);
  base::auto_blob_t account_token();
  void report_roster_failure(const roster_reply_packet_t& reply);
  void dispatch_roster_reply(const roster_reply_packet_t& reply);
  bool discovery_feature_on();
  // False after posting the call to the control thread.
  bool on_control_thread_or_post(const base::ret_method_t<void>& call);
  void store_discovery_listener(i_discovery_listener_t* const& listener);
  void handle_discovery_host(const base::auto_acquire_t<discovery_host_packet_t>& packet);
  void handle_discovery_hosts(const base::auto_acquire_t<discovery_hosts_packet_t>& packet);
  void handle_discovery_state(const base::auto_acquire_t<discovery_state_packet_t>& packet);

  base::logger_t logger_;
  std::unique_ptr<base::event_dispatcher_t> dispatcher_;
  std::unique_ptr<base::wake_pipe_t> wake_;
  base::msg_loop_handle_t control_;
  ipc_namespace_t namespace_;
  ipc_endpoint_t endpoint_;
  std::recursive_mutex roster_lock_;
  std::atomic<i_roster_sink_t*> roster_sink_{nullptr};
  std::atomic<i_roster_records_t*> roster_records_{nullptr};
  std::unique_ptr<i_support_queue_t> null_support_queue_;
  std::atomic<i_support_queue_t*> support_queue_{nullptr};
  std::unique_ptr<i_ui_texts_t> texts_;
  usage_reporter_t usage_reporter_;
  config::config_item_t<std::uint32_t> remote_online_status_;
  // Its own recursive mutex is the listener lock.
  listener_list_t<i_open_session_listener_t> open_session_listeners_;
  i_discovery_listener_t* discovery_listener_ = nullptr;  // control thread
  discovery_hosts_t discovery_hosts_;
  std::atomic<std::uint32_t> discovery_state_{discovery_state_packet_t::unknown};
  config::config_item_t<bool> discovery_enabled_;
  std::atomic<bool> dispatcher_started_{false};
  std::atomic<bool> shut_down_{false};
  std::unique_ptr<invitation_store_t> invitations_;
  // Made once linked to the service; publishes the user's account store.
  std::unique_ptr<account_feature_t> account_feature_;
  std::unique_ptr<message_system_t> messages_;
  // Last: its notices reach a frontend whose members all exist.
  std::unique_ptr<local_roster_t> local_roster_;
  // After the local roster, whose favourites it reads; destroyed first.
  std::unique_ptr<i_roster_host_t> roster_host_;
  std::unique_ptr<roster_manager_t> roster_manager_;
};

}  // namespace app
