#pragma once
// The frontend's view of the support queue: a copy of what the service
// tells about the user's queues and requests (updates 0x7a, replies
// 0x79), the listeners that show it, the pending replies of the commands
// sent (0x78), and the command of the command line, run once the
// service's queue is ready. Everything goes through the service; the
// model never talks to the relay network.
//
// Locks: the data lock guards the copies, the listener lock the listeners
// (held while they are called), the pending lock the reply targets (held
// while one is called). All three are recursive, so a listener or target
// may call the model again on its thread; the data lock is always released
// before a listener is called.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/cmdline/cmd_args.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/app_interfaces.h"
#include "config/store/config_item.h"
#include "protocol/service/session_queue_packet.h"
#include "protocol/service/session_queue_updates.h"
#include "supportqueue/view_filter.h"

namespace app {

class ipc_endpoint_t;

// The support-queue windows: what changed in the model.
class i_session_queue_listener_t {
 public:
  virtual ~i_session_queue_listener_t() = default;
  virtual void on_update() = 0;
  virtual void on_requests_added(const std::vector<base::string_t>& ids) = 0;
  virtual void on_requests_removed(const std::vector<base::string_t>& ids) = 0;
  // The queue is active, or a window started the model after it was started.
  virtual void on_ready() = 0;
};

// Who wants the answer to one command.
class i_session_queue_reply_handler_t {
 public:
  virtual ~i_session_queue_reply_handler_t() = default;
  virtual void on_reply(const session_queue_reply_packet_t& reply) = 0;
};

// What the user interface does for the model; none installed: skipped.
class i_session_queue_ui_hook_t {
 public:
  virtual ~i_session_queue_ui_hook_t() = default;
  virtual void request_support(const base::string_t& text, const base::string_t& email) = 0;
  virtual void show_request_state(const base::string_t& text, std::uint32_t code,
                                  std::uint32_t first, std::uint32_t second) = 0;
};

// What the model needs of the frontend application object.
class i_session_queue_host_t {
 public:
  virtual ~i_session_queue_host_t() = default;
  virtual config::config_provider_t* provider() = 0;
  // The translation of `key` (the key itself when none is known).
  virtual base::string_t translate(const char* key) = 0;
  virtual void show_message(const base::string_t& title, const base::string_t& text,
                            std::uint32_t icon, std::uint32_t category) = 0;
  // An outgoing session to `address` carrying the support request `request_id`.
  virtual bool connect_for_request(const base::string_t& address,
                                   const base::string_t& request_id) = 0;
  // The account client while the account feature is on; else null.
  virtual i_account_client_t* account_service() = 0;
};

class session_queue_frontend_t : public i_session_queue_reply_handler_t {
 public:
  using request_ref_t = std::shared_ptr<const session_request_t>;
  // Sends one command to the service; false when it did not go.
  using sender_t = std::function<bool(const session_queue_packet_t& packet)>;

  // Result codes of the replies and operation codes of the callers.
  static constexpr std::uint32_t op_request_support = 4;
  static constexpr std::uint32_t op_accept = 6;
  static constexpr std::uint32_t op_permit = 7;
  static constexpr std::uint32_t op_connect = 8;
  static constexpr std::uint32_t op_close = 10;
  static constexpr std::uint32_t op_reopen = 11;
  static constexpr std::uint32_t op_extend = 12;
  static constexpr std::uint32_t op_send_email = 17;
  static constexpr std::uint32_t op_get_requests = 20;

  explicit session_queue_frontend_t(i_session_queue_host_t& host);
  ~session_queue_frontend_t() override;
  session_queue_frontend_t(const session_queue_frontend_t&) = delete;
  session_queue_frontend_t& operator=(const session_queue_frontend_t&) = delete;

  // With the feature on, takes the endpoint and its packets 0x7a and 0x79.
  void attach(ipc_endpoint_t& endpoint);
  // The command line's command; kept until it runs.
  void set_command(const session_queue_cmd_t& command);
  // The same without an endpoint: commands go to `sender` (tests).
  void attach_sender(sender_t sender);

  // The first call sends the init command; later ones tell the listeners
  // they are ready. Nothing without the feature or a link.
  void start(bool query_state);
  bool is_ready() const { return ready_.load(); }
  bool is_started();
  void add_listener(i_session_queue_listener_t* listener);
  void remove_listener(i_session_queue_listener_t* listener);
  void cancel_replies(i_session_queue_reply_handler_t* target);
  void register_reply(std::uint32_t sequence, i_session_queue_reply_handler_t* target);
  void set_command_reply_target(i_session_queue_reply_handler_t* target);
  // A hook taken out is not called again once these return: they wait
  // for the calls into it that are under way (never call them from one).
  void set_ui_hook(i_session_queue_ui_hook_t* hook);
  // Puts `hook` in when none is (the console's stays); false otherwise.
  bool offer_ui_hook(i_session_queue_ui_hook_t* hook);
  // Takes `hook` out when it is the one in.
  void withdraw_ui_hook(i_session_queue_ui_hook_t* hook);
  session_queue_cmd_t command();
  config::config_provider_t* host_provider() { return host_.provider(); }
  i_session_queue_host_t& host() { return host_; }

  // The service's packets (the endpoint's dispatch thread).
  void handle_update(const session_queue_update_packet_t& update);
  void handle_reply(const session_queue_reply_packet_t& reply);
  // The model's own target: the init command and the commands of its
  // support sessions.
  void on_reply(const session_queue_reply_packet_t& reply) override;

  // Operations (queue_frontend_ops.cpp): each returns the command's
  // sequence, 0 when nothing was sent.
  std::uint32_t initialise();
  std::uint32_t request_support(const base::string_t& text, const base::string_t& email,
                                i_session_queue_reply_handler_t* target);
  std::uint32_t create_request(const base::string_t& name, const base::string_t& email,
                               bool send_link, std::uint64_t queue_id, bool assign_to_me,
                               const base::string_t& text, std::uint32_t duration,
                               i_session_queue_reply_handler_t* target);
  std::uint32_t accept(const base::string_t& id, i_session_queue_reply_handler_t* target);
  std::uint32_t permit(const base::string_t& id, i_session_queue_reply_handler_t* target);
  std::uint32_t connect_request(const base::string_t& id, i_session_queue_reply_handler_t* target);
  std::uint32_t reject(const base::string_t& id, std::uint8_t side,
                       i_session_queue_reply_handler_t* target);
  std::uint32_t close(const base::string_t& id, const base::string_t& text,
                      i_session_queue_reply_handler_t* target);
  std::uint32_t reopen(const base::string_t& id, const base::string_t& text,
                       i_session_queue_reply_handler_t* target);
  std::uint32_t extend(const base::string_t& id, std::uint32_t duration,
                       i_session_queue_reply_handler_t* target);
  std::uint32_t report_session_started(const base::string_t& id, std::uint64_t session_id,
                                       i_session_queue_reply_handler_t* target);
  std::uint32_t report_abuse(const base::string_t& id, const base::string_t& text,
                             i_session_queue_reply_handler_t* target);
  std::uint32_t send_email(const base::string_t& id, i_session_queue_reply_handler_t* target);
  std::uint32_t get_requests(std::uint32_t first, std::uint32_t second,
                             const session_queue_filter_t& filter,
                             i_session_queue_reply_handler_t* target);
  std::uint32_t delete_request(const base::string_t& id, i_session_queue_reply_handler_t* target);

  // Queries.
  request_ref_t find_request(const base::string_t& id);
  bool may_handle(const base::string_t& id);
  bool may_delete(const base::string_t& id);
  bool show_terms() { return shown("tq.session_queue.show_tos"); }
  bool show_privacy() { return shown("tq.session_queue.show_privacy"); }
  bool show_report() { return shown("tq.session_queue.show_report"); }
  bool show_help_button();
  std::vector<base::string_t> accepted_ids();
  std::vector<std::uint64_t> supporter_queues();
  std::vector<std::uint64_t> user_queues();
  std::map<std::uint64_t, base::string_t> queue_names();
  std::vector<base::string_t> request_ids();
  base::string_t state_text();
  void forward_request_state(const base::string_t& text, std::uint32_t code, std::uint32_t first,
                             std::uint32_t second);
  // The message box of a failed operation; nothing for result 1.
  void show_error(std::uint32_t operation, std::uint32_t result);
  // The message of a result code and the heading of an operation (keys).
  static const char* error_key(std::uint32_t result);
  static const char* heading_key(std::uint32_t operation);

  // Outgoing support sessions.
  bool connect_to(const base::string_t& id, std::uint64_t client_id);
  void on_session_started(std::uint64_t session_id, std::uint64_t client_id);
  void on_session_ended(std::uint64_t client_id, bool close_request);

  // Runs the pending command when the model is ready (queue_frontend_ops.cpp).
  void execute_command(i_session_queue_reply_handler_t* target);

 private:
  // Runs `call` with the hook in, if any, counted as under way.
  void call_ui_hook(const std::function<void(i_session_queue_ui_hook_t&)>& call);
  void on_update_packet(const base::auto_acquire_t<session_queue_update_packet_t>& update);
  void on_reply_packet(const base::auto_acquire_t<session_queue_reply_packet_t>& reply);
  bool feature_on();
  // Sequence, reply target, send; 0 when nothing went.
  std::uint32_t send_command(session_queue_packet_t& packet,
                             i_session_queue_reply_handler_t* target);
  // A command whose only field is the request id.
  std::uint32_t send_id_command(std::uint8_t command, const base::string_t& id,
                                i_session_queue_reply_handler_t* target);
  bool shown(const char* key);
  bool feature_allows(const char* key);
  void refuse_command(const char* message_key);
  void notify(bool changed, const std::vector<base::string_t>& added,
              const std::vector<base::string_t>& removed);
  template <class call_t>
  void for_each_listener(const call_t& call);

  base::logger_t logger_{"support_queue"};
  i_session_queue_host_t& host_;
  config::config_item_t<std::uint64_t> client_id_;
  config::config_item_t<base::string_t> language_;
  config::config_item_t<bool> feature_;
  // The items keep the value they last read: one reader at a time (the
  // link's workers and the user interface's thread both read them).
  std::mutex items_lock_;
  bool help_button_ = false;
  std::atomic<std::uint32_t> sequence_{1};
  std::atomic<bool> ready_{false};
  // Calls into the hook run outside the lock (they may send commands,
  // whose locks a reply's thread holds while it reaches the hook); a
  // count of them lets a change wait until they are done.
  std::mutex ui_hook_lock_;
  std::condition_variable ui_hook_idle_;
  i_session_queue_ui_hook_t* ui_hook_ = nullptr;  // under ui_hook_lock_
  std::uint32_t ui_hook_calls_ = 0;               // under ui_hook_lock_

  std::recursive_mutex data_lock_;
  sender_t sender_;  // under data_lock_
  bool started_ = false;
  bool query_state_ = false;
  base::string_t state_text_;
  session_queue_cmd_t command_;
  i_session_queue_reply_handler_t* command_target_ = nullptr;
  std::map<std::uint64_t, base::string_t> queue_names_;
  std::map<base::string_t, request_ref_t> requests_;
  std::vector<base::string_t> accepted_ids_;
  std::vector<std::uint64_t> supporter_queues_;
  std::vector<std::uint64_t> user_queues_;
  std::map<std::uint64_t, base::string_t> support_sessions_;

  std::recursive_mutex listener_lock_;
  std::vector<i_session_queue_listener_t*> listeners_;

  std::recursive_mutex pending_lock_;
  std::map<std::uint32_t, i_session_queue_reply_handler_t*> pending_;
};

}  // namespace app
