#pragma once
// The client protocol every application object speaks to the service over
// its IPC link: peer look-ups and watches (0x1b, answered by 0x1c), alias
// claims (0x2f, 0x30), online status (0x26, 0x27; answered here when the
// remote client's online status is off), update requests (0x12 kind 3),
// notices and image fetches (0x3d, 0x3e), numbered requests on one counter from 1 (server
// time 0x57/0x58, service requests 0x66/0x67), the network status (0x59)
// and the configuration the network pushes (0x62, acknowledged by 0x63).
//
// The derived application object owns the endpoint and the namespace. Every
// request first asks for the endpoint and sends nothing without one; a
// request whose answer would reach nobody (no listener) sends nothing
// either. Both give false. Handlers run on the endpoint's workers; each
// stops what it throws at its boundary (logged, packet dropped).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/client/account_client.h"
#include "app/client/listener_list.h"
#include "app/client/message_host.h"
#include "app/client/service_listeners.h"
#include "app/client/wol_group_sync.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "config/network/tncl_config_provider.h"
#include "config/store/app_interfaces.h"
#include "net/packets/connect_state.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"

namespace tqnet {
class packet_t;
}  // namespace tqnet

namespace app {

class ipc_endpoint_t;
class ipc_namespace_t;

class service_client_t : public i_account_source_t, public i_message_host_t {
 public:
  // The setting that says whether the service asks the relay for online
  // status; 0 or absent: every client counts as state 3 without asking.
  static constexpr const char* key_remote_online_status = "tq.general.online_status.remote_client";
  static constexpr std::uint8_t local_online_state = 3;

  explicit service_client_t(config::tncl_config_provider_t* provider);
  ~service_client_t() override;
  service_client_t(const service_client_t&) = delete;
  service_client_t& operator=(const service_client_t&) = delete;

  // Installs the handlers of the answers on the endpoint; nothing without one.
  void register_service_handlers();

  bool is_global_service();
  // The account client while "tq.features.user_account" reads true; else null.
  i_account_client_t* account_service() override;
  // The account client, whatever the switch says (null without a provider).
  account_client_t* account_client() { return account_.get(); }

  void add_peer_info_listener(i_peer_listener_t* listener) { peer_listeners_.add(listener); }
  void remove_peer_info_listener(i_peer_listener_t* listener) { peer_listeners_.remove(listener); }
  // Peer requests (0x1b). Look-ups and claims need a peer listener.
  bool validate_alias(const base::string_t& alias);
  bool lookup_client_id(std::uint32_t client_id);
  bool watch_peer(std::uint32_t client_id);
  bool unwatch_peer(std::uint32_t client_id);
  bool watch_peer_wakeup(std::uint32_t client_id);
  bool unwatch_peer_wakeup(std::uint32_t client_id);
  bool claim_alias(const base::string_t& alias);

  void add_online_status_listener(i_online_status_listener_t* listener);
  // Withdraws the listener's queries at the service too.
  void remove_online_status_listener(i_online_status_listener_t* listener);
  // For a registered `requester`; the service sees its opaque context.
  bool query_online_status(const std::vector<std::uint32_t>& client_ids,
                           i_online_status_listener_t* requester);
  void notify_online_status_listeners();

  // 0x12 kind 3 with the caller's flag and the console user's uid.
  bool request_update(std::uint8_t flag);

  void add_notice_listener(i_notice_listener_t* listener) { notice_listeners_.add(listener); }
  void remove_notice_listener(i_notice_listener_t* listener) { notice_listeners_.remove(listener); }
  bool request_notices(const base::string_t& first, const base::string_t& second);

  // The message system's side: images fetched by the service (0x3d, whose
  // every answer 0x3e also reaches the download listeners) and the account.
  bool fetch_resource(const base::string_t& name, const base::string_t& directory) override;
  void add_download_listener(download_listener_t* listener) override {
    download_listeners_.add(listener);
  }
  void remove_download_listener(download_listener_t* listener) override {
    download_listeners_.remove(listener);
  }
  base::auto_blob_t message_account_token() override;
  std::uint32_t add_account_listener(account_listener_t* listener) override;
  void remove_account_listener(std::uint32_t id) override;

  // Numbered requests; the number goes back to the caller (0: nothing sent).
  std::uint32_t request_server_time(i_server_time_callback_t* callback);
  void cancel_server_time_requests(i_server_time_callback_t* callback);
  std::uint32_t send_service_request(const std::vector<std::uint64_t>& items,
                                     i_request_callback_t* callback);
  std::uint32_t post_service_request(const std::vector<std::uint64_t>& items);
  void cancel_service_requests(i_request_callback_t* callback);

  // The same server time for a one-off answer, called on an endpoint
  // worker (0: the service knows none); false when nothing was sent.
  using server_time_answer_t = std::function<void(std::uint64_t time_ms)>;
  bool ask_server_time(server_time_answer_t answer);
  // Asks the service to store the two-factor key (none removes it) or to
  // invalidate the logon tokens (0x7e); the answer says whether it did, on
  // an endpoint worker, after this process read "service.conf" again.
  // False when nothing was sent. The packet's copy of the key is wiped.
  using access_secret_answer_t = std::function<void(bool stored)>;
  bool store_two_factor_key(const base::auto_blob_t& key, access_secret_answer_t answer);
  bool invalidate_logon_tokens(access_secret_answer_t answer);
  // Whether the service holds a two-factor key (it never sends the key),
  // for a frontend that cannot read the system-wide service's file.
  bool ask_two_factor_stored(access_secret_answer_t answer);

  // Stores the listener (null clears it) and tells it the last status.
  void set_network_status_listener(i_network_status_listener_t* listener);
  tqnet::connect_state_t network_status();

  // The frontend attaches it to its link at start; in other processes it
  // reads the group but sends nothing.
  wol_group_sync_t& wol_group_sync() { return wol_group_sync_; }

 protected:
  virtual ipc_namespace_t* ipc_namespace() = 0;
  // The link to the service, or null while there is none.
  virtual ipc_endpoint_t* ipc_endpoint() = 0;
  // The connection result of each network status the service reports;
  // called with the network mutex held (network_status takes it too).
  virtual void on_network_result(const result_t& result) = 0;
  // Applies the pushed configuration, then acknowledges it.
  virtual void on_network_config(const base::auto_acquire_t<zaro_config_packet_t>& packet);

  config::tncl_config_provider_t* provider() const { return provider_; }

 private:
  bool send(const tqnet::packet_t& packet);
  bool peer_request(std::uint32_t kind, std::uint32_t client_id);
  std::uint32_t next_number() { return request_counter_.fetch_add(1); }
  std::uint32_t numbered_service_request(const std::vector<std::uint64_t>& items,
                                         i_request_callback_t* callback, std::uint8_t kind);
  // 0 for a listener never added.
  std::uint64_t context_of(i_online_status_listener_t* listener);

  void on_notice(const base::auto_acquire_t<notice_packet_t>& packet);
  void on_server_time(const base::auto_acquire_t<two_factor_reply_packet_t>& packet);
  bool change_access_secret(std::uint8_t kind, const base::auto_blob_t& key,
                            access_secret_answer_t answer);
  void on_access_secret(const base::auto_acquire_t<access_secret_reply_packet_t>& packet);
  void on_alias_answer(const base::auto_acquire_t<alias_claim_answer_packet_t>& packet);
  void on_peer_answer(const base::auto_acquire_t<peer_answer_packet_t>& packet);
  void on_online_status(const base::auto_acquire_t<online_status_packet_t>& packet);
  void on_request_done(const base::auto_acquire_t<session_packet_67_t>& packet);
  void on_network_status(const base::auto_acquire_t<relay_address_list_packet_t>& packet);
  void on_config_pushed(const base::auto_acquire_t<zaro_config_packet_t>& packet);

  base::logger_t logger_;
  config::tncl_config_provider_t* provider_;
  std::unique_ptr<account_client_t> account_;
  std::atomic<std::uint32_t> request_counter_{1};
  listener_list_t<i_notice_listener_t> notice_listeners_;
  listener_list_t<download_listener_t> download_listeners_;
  pending_requests_t<i_server_time_callback_t> server_time_requests_;
  std::mutex answers_mutex_;
  std::map<std::uint32_t, server_time_answer_t> server_time_answers_;
  struct access_secret_asker_t {
    std::uint8_t kind = 0;
    access_secret_answer_t answer;
  };
  std::map<std::uint32_t, access_secret_asker_t> access_secret_answers_;
  listener_list_t<i_peer_listener_t> peer_listeners_;
  listener_list_t<i_online_status_listener_t> online_status_listeners_;
  pending_requests_t<i_request_callback_t> service_requests_;
  std::recursive_mutex network_mutex_;
  tqnet::connect_state_t network_status_;
  i_network_status_listener_t* network_status_listener_ = nullptr;
  // Opaque contexts of the online-status listeners, never their addresses.
  std::mutex contexts_mutex_;
  std::map<i_online_status_listener_t*, std::uint64_t> contexts_;
  std::uint64_t next_context_ = 1;
  wol_group_sync_t wol_group_sync_;
};

}  // namespace app
