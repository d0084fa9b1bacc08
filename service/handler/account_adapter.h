#pragma once
// One user's account object in the service: the actor "account_adapter"
// that turns the requests (0x64) of the user's processes into account
// requests over the relay connection, stores the resulting record for the
// user, keeps the token fresh and answers (0x65) on the requesting link. It
// also publishes the user's account service for this machine's processes.
//
// Requests and answers carry passwords and tokens: neither is ever logged,
// and a request's texts are wiped when it goes.

#include <cstdint>
#include <memory>
#include <vector>

#include "account/account_service.h"
#include "account/request_client.h"
#include "app/objects/network_service.h"
#include "config/store/app_interfaces.h"
#include "fiber/timer.h"
#include "protocol/service/account_packets.h"
#include "service/handler/handler_components.h"

namespace config {
class config_provider_t;
}

namespace app {

// The request kinds of 0x64 and 0x65.
enum account_request_type_t : std::uint8_t {
  rt_invalid = 0,
  rt_account_info = 1,
  rt_request_login = 2,
  rt_login = 3,
  rt_logout = 4,
  rt_register = 5,
  rt_user_action_req = 6,
  rt_abort = 7,
  rt_reset_password = 8,
  rt_request_otp_setup = 9,
  rt_provide_otp_setup = 10,
  rt_request_otp_remove = 11,
  rt_refresh_token = 12,
};
const char* account_request_type_name(std::uint8_t kind);

// Where the adapter keeps its user's record: the service's cache, the
// user's session hosts and the user's published store.
class i_account_records_t {
 public:
  virtual ~i_account_records_t() = default;
  virtual void store(std::uint32_t user, const account::account_info_t& info) = 0;
  // False when there is none to read.
  virtual bool read(std::uint32_t user, account::account_info_t& out) = 0;
};

struct account_adapter_options_t {
  // How long an identity-provider sign-in may wait for its answer.
  std::uint32_t provider_wait_ms = 120000;
  // The pause before a failed refresh is tried again.
  std::uint32_t retry_ms = 600000;
};

class account_adapter_t final : public network_service_t, public i_user_account_t {
 public:
  // The request from a link, for the actor.
  class forward_ipc_req_msg_t : public fiber::message_t<forward_ipc_req_msg_t> {
   public:
    static constexpr const char msg_name[] = "forward_ipc_req_msg_t";
    forward_ipc_req_msg_t(const fiber::fiber_ref_t& from, const account_request_ref_t& packet)
        : link(from), request(packet) {}
    FIBER_MSG_FIELDS(link, request)
    fiber::fiber_ref_t link;
    account_request_ref_t request;
  };

  // `requests` (the core's, bound to the relay connection; may be null)
  // and `records` outlive the adapter. Starts its actor as a root fiber.
  account_adapter_t(std::uint32_t user, tqnet::request_client_t* requests,
                    i_account_records_t& records, config::config_provider_t* provider,
                    account_adapter_options_t options = {});
  ~account_adapter_t() override;

  // Any fiber of the scheduler: a logout first cancels the relay requests
  // still open and empties the record; then the actor takes the request.
  void on_request(const account_request_ref_t& request, const fiber::fiber_ref_t& link) override;

  // Any fiber of the scheduler: the user's published store takes `info`
  // on the actor, in the order of these calls.
  void write_published(const account::account_info_t& info);
  // On the actor: the user's published store's record; false without one.
  bool read_published(account::account_info_t& out);

  std::uint32_t user() const { return user_; }
  // Tests: the delay the refresh timer was last started with, 0 for none.
  std::uint32_t last_refresh_delay_ms() const { return last_refresh_delay_ms_; }

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  class write_store_msg_t : public fiber::message_t<write_store_msg_t> {
   public:
    static constexpr const char msg_name[] = "write_store_msg_t";
    explicit write_store_msg_t(const account::account_info_t& record) : info(record) {}
    FIBER_MSG_FIELDS(info.state)
    account::account_info_t info;
  };
  struct pending_request_t {
    std::uint32_t id = 0;
    base::auto_acquire_t<forward_ipc_req_msg_t> origin;
  };
  using answer_ref_t = base::auto_acquire_t<account_packet_65_t>;

  bool handle(const fiber::msg_ref_t& msg);
  void on_forward(forward_ipc_req_msg_t& forward);
  void on_login(forward_ipc_req_msg_t& forward);
  void on_register(forward_ipc_req_msg_t& forward);
  void on_late_reply(const pending_request_t& entry, const tqnet::account_reply_packet_t& reply);
  void sign_in_with_token(const base::auto_blob_t& token, const base::string_t& organisation,
                          bool retry);
  void refresh_token();
  void abort_sign_in(const result_t& why);
  void complete_sign_in(const tqnet::account_reply_packet_t& reply);
  void fail_sign_in(const fiber::fiber_ref_t& link, const result_t& why);
  void set_otp_flag(bool on);

  void store_empty();
  void store(const account::account_info_t& info);
  account::account_info_t current();
  void start_refresh(std::uint32_t delay_ms);
  void add_pending(std::uint32_t id, forward_ipc_req_msg_t& forward);
  bool take_pending(std::uint32_t id, pending_request_t& out);
  void answer(const fiber::fiber_ref_t& link, const answer_ref_t& packet);
  answer_ref_t reply_to(const account_request_packet_t& request) const;
  bool enabled();
  bool connected() const;

  base::logger_t logger_;
  std::uint32_t user_;
  tqnet::request_client_t* requests_;
  i_account_records_t& records_;
  config::config_provider_t* provider_;
  account_adapter_options_t options_;
  // On the actor, while it runs.
  std::unique_ptr<fiber::timer_t> refresh_timer_;
  std::unique_ptr<fiber::timer_t> wait_timer_;
  bool sign_in_outstanding_ = false;
  fiber::fiber_ref_t waiting_link_;
  bool verification_pending_ = false;
  std::vector<pending_request_t> pending_;
  account::account_service_ref_t service_;
  std::uint32_t last_refresh_delay_ms_ = 0;
};

}  // namespace app
