#pragma once
// The support queue's presence in the service process: reads its
// settings, puts the server's notification (0x4d) and reply (0x4c) types
// on the main relay connection, owns the actor that keeps the machine's
// picture of the queues, and turns the service's events (relay up and
// down, frontends coming and going, commands, sessions ending) into
// messages for it. Everything runs on the service's scheduler thread; the
// state below is the actor's once it runs.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "fiber/fiber.h"
#include "fiber/retry_timer.h"
#include "protocol/service/session_queue_updates.h"
#include "relay/link/main_relay_conn.h"
#include "relay/link/relay_events.h"
#include "supportqueue/queue_host.h"
#include "supportqueue/queue_messages.h"

namespace app {

class session_queue_service_t : public tqnet::relay_packet_handler_t {
 public:
  static constexpr std::uint32_t server_timeout_ms = 5000;

  // Throws base::strconv_exception_t for a custom-build value that does not
  // convert.
  session_queue_service_t(config::config_provider_t* provider, i_support_queue_host_t* host);
  ~session_queue_service_t() override;
  session_queue_service_t(const session_queue_service_t&) = delete;
  session_queue_service_t& operator=(const session_queue_service_t&) = delete;

  // Once, with the service's relay connection; nothing while the feature is off.
  void attach(const tqnet::main_relay_conn_ref_t& relay);
  // The relay connection came up (true) or went down.
  void set_active(bool on);
  void on_frontend_connected(const ipc_process_info_t& process);
  void on_frontend_disconnected(std::uint32_t pid);
  void on_command(const base::auto_acquire_t<session_queue_packet_t>& packet,
                  const ipc_process_info_t& sender);
  void on_session_closed(std::uint64_t session_id);
  // Waits until the actor has ended.
  void stop();
  // The whole picture to one frontend: updates 0, 6, 2, 4 and 8.
  void send_state(const ipc_process_info_t& to);

  // The 0x4d type on each relay link; its messages go to the actor.
  void attach(tqnet::packet_channel_t& channel) override;
  void detach(tqnet::packet_channel_t& channel) override;
  bool handle(tqnet::packet_channel_t& channel, const fiber::msg_ref_t& msg) override;

  // Tests: the server's time-out, the wall clock (milliseconds since the
  // epoch) and a server that answers in place of the relay connection.
  void set_server_timeout_for_test(std::uint32_t ms) { timeout_ms_ = ms; }
  using clock_t = std::function<std::uint64_t()>;
  void set_clock_for_test(clock_t clock) { now_ms_ = std::move(clock); }
  using server_t = std::function<base::auto_acquire_t<session_queue_server_reply_packet_t>(
      const session_queue_server_request_packet_t& request)>;
  void set_server_for_test(server_t server) { server_ = std::move(server); }
  // The time from a permit's renewal to the next, in place of the one the
  // server's interval gives (45 s at the shortest); 0: the server's.
  void set_renewal_ms(std::uint32_t ms) { renewal_ms_ = ms; }
  // The renewal deadlines, by request id.
  const std::map<base::string_t, std::uint64_t>& keepalive_deadlines() const {
    return keepalive_deadlines_;
  }
  fiber::fiber_t* actor() const { return actor_.get(); }

  // Whether a support session for `id` from `client_id` (as the relay
  // vouches for it) may skip acceptance: the id is permitted here and the
  // stored record names that client as the one connected. Read on the
  // scheduler thread, as the actor's state.
  bool permits_support(const base::string_t& id, std::uint64_t client_id) const;
  std::size_t frontend_count() const { return frontends_.size(); }

  struct frontend_session_t {
    std::uint64_t session_id = 0;
    base::string_t request_id;
  };

 private:
  // The actor (queue_actor.cpp).
  void actor_body();
  void dispatch_request(const session_queue_action_req_msg_t& request);
  std::uint8_t send_server_request(
      const base::auto_acquire_t<session_queue_server_request_packet_t>& request,
      base::auto_acquire_t<session_queue_server_reply_packet_t>& reply,
      const base::auto_blob_t& token);
  base::auto_blob_t account_token_of(const ipc_process_info_t& sender);
  void reply_to(const ipc_process_info_t& to, const session_queue_reply_packet_t& reply);
  void broadcast(const base::auto_acquire_t<session_queue_update_packet_t>& update);
  // The commands (queue_commands.cpp).
  std::uint8_t accept_request(const base::string_t& id, const base::auto_blob_t& token);
  std::uint8_t connect_request(const base::string_t& id, const base::auto_blob_t& token,
                               session_queue_reply_packet_t& answer);
  std::uint8_t submit_request(const session_queue_packet_t& command, const base::auto_blob_t& token,
                              session_queue_reply_packet_t& answer);
  std::uint8_t pass_on(const session_queue_packet_t& command, const ipc_process_info_t& sender,
                       const base::auto_blob_t& token, session_queue_reply_packet_t& answer);
  std::uint8_t get_requests(const session_queue_packet_t& command, const base::auto_blob_t& token,
                            session_queue_reply_packet_t& answer);
  std::uint8_t delete_request(const base::string_t& id, const base::auto_blob_t& token);
  // Permits, rejections and keep-alive (queue_permits.cpp).
  std::uint8_t permit_request(const base::string_t& id);
  std::uint8_t send_permit(const base::string_t& id, const base::string_t& text);
  std::uint8_t send_reject(const base::string_t& id, std::uint8_t side,
                           const base::auto_blob_t& token);
  void rearm_keepalive();
  void write_permitted_ids();
  void handle_frontend_stopped(std::uint32_t pid);
  void handle_session_closed(std::uint64_t session_id);
  void handle_keepalive_timer();
  void broadcast_unaccepted(const base::string_t& id);
  std::uint64_t now_ms() const;
  // Registration, state and notifications (queue_sync.cpp).
  void handle_init();
  std::uint8_t query_state(const base::auto_blob_t& token);
  std::uint8_t register_queue_ids(const std::vector<std::uint64_t>& ids, std::uint8_t role,
                                  bool unregister, const base::auto_blob_t& token);
  void handle_server_notification(const session_queue_server_update_packet_t& update);
  void broadcast_records(const std::vector<base::string_t>& ids, std::uint32_t kind);
  void broadcast_texts(const std::vector<base::string_t>& ids, std::uint32_t kind);
  void broadcast_queue_names(const std::vector<std::uint64_t>& ids);
  void broadcast_queue_ids(const std::vector<std::uint64_t>& ids, std::uint32_t kind);
  std::vector<std::uint64_t>& queues_of(std::uint32_t role) {
    return role == session_queue_supporter ? supporter_queues_ : user_queues_;
  }

  fiber::fiber_ref_t actor_;
  base::logger_t logger_;
  bool active_ = false;
  bool state_known_ = false;
  tqnet::main_relay_conn_ref_t relay_connection_;
  i_support_queue_host_t* host_;
  config::config_item_t<std::uint64_t> client_id_;
  base::string_t state_text_;
  config::config_item_t<bool> feature_enabled_;
  config::config_item_t<base::string_t> accepted_session_ids_;
  bool init_enabled_ = false;
  base::string_t register_queues_;
  std::uint64_t register_user_queue_ = 0;
  bool scheduled_enabled_ = true;
  std::vector<std::uint32_t> frontends_;
  std::map<std::uint32_t, frontend_session_t> frontend_sessions_;
  std::map<base::string_t, session_request_t> requests_;
  std::map<std::uint64_t, base::string_t> queue_names_;
  std::vector<base::string_t> accepted_ids_;
  std::vector<base::string_t> permitted_ids_;
  std::vector<std::uint64_t> supporter_queues_;
  std::vector<std::uint64_t> user_queues_;
  fiber::retry_timer_t keepalive_timer_{false};
  std::map<base::string_t, std::uint64_t> keepalive_deadlines_;
  tqnet::relay_packet_filter_t* reply_filter_ = nullptr;
  std::uint32_t timeout_ms_ = server_timeout_ms;
  // A quit a server request's wait took: the actor's own receive will not
  // see it again, so the actor ends after the message at hand.
  bool quit_taken_ = false;
  std::uint32_t renewal_ms_ = 0;
  clock_t now_ms_;
  server_t server_;
};

}  // namespace app
