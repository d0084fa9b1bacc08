#pragma once
// The account service interface's implementation in the service process:
// each call becomes account requests over the relay connection, keeps the
// user's published account-information cache up to date, answers the
// listener given with it, retries a failed login-information query and a
// failed token refresh after ten minutes, and posts the logged-in and
// logged-out notifications to the user's notification service.
//
// Runs on the fiber whose RPC runtime made it (its host holds the timers);
// requests suspend that fiber. Tokens and passwords are never logged.

#include <cstdint>

#include "account/interfaces.h"
#include "account/request_client.h"
#include "base/logging/logger.h"
#include "base/sync/spinlock.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/runtime.h"

namespace account {

// A status by the code word of a result, whatever its category.
account_status_t account_status_from_result(const result_t& result);
const char* account_status_name(account_status_t status);
// 1 and 2 as they are, anything else 0 (logged out).
std::uint8_t account_login_state_from_byte(std::uint8_t state);
// The method codes the service knows, else 0.
std::uint8_t account_auth_method_from_byte(std::uint8_t method);

// The signed-in record (state 1) of a login's outputs.
account_info_t signed_in_record(const tqnet::account_login_output_t& out);

// The provider of the account notifications: it has nothing to hand out,
// it exists so the notifications have a registered provider.
class notification_provider_t final : public quiver::object_t<spine::i_notification_provider_t> {
 public:
  void on_request_notify(const quiver::guid_t&, const spine::subscriber_ref_t&) override {}
};

class account_service_t final
    : public quiver::object_t<i_account_service_t, quiver::i_timer_handler_t> {
 public:
  static constexpr std::uint32_t retry_ms = 600000;

  // For `user`'s cache and notifications; takes the calling runtime.
  explicit account_service_t(std::uint32_t user);
  ~account_service_t() override;

  // Binds the relay connection and registers a new notification provider.
  void set_connection(const tqnet::main_relay_conn_ref_t& connection);
  // Tests: the request client's reply wait shortened.
  tqnet::request_client_t& requests() { return requests_; }

  void account_login(const base::string_t& account_name, const base::string_t& password,
                     const listener_ref_t& listener) override;
  void account_logout(const base::auto_blob_t& token, const listener_ref_t& listener) override;
  void account_get_login_info(const base::auto_blob_t& token,
                              const listener_ref_t& listener) override;
  void account_reset_password(const base::string_t& email, const base::string_t& organisation,
                              const listener_ref_t& listener) override;
  void account_register(const base::string_t& email, const base::string_t& password,
                        const base::string_t& first_name, const base::string_t& surname,
                        const bool& newsletter, const listener_ref_t& listener) override;
  void account_refresh_token(const listener_ref_t& listener) override;
  // Unregisters the provider, cancels the retries and asks the runtime to
  // quit.
  void quit() override;

  // A retry timer fired (through the host, or called directly).
  void on_timer(std::uint64_t id);
  std::uint32_t on_timer(std::uint64_t id, std::uint32_t interval_ms) override;

  // The pending retries' ids, 0 for none.
  std::uint64_t login_info_timer() const { return login_info_timer_; }
  std::uint64_t refresh_timer() const { return refresh_timer_; }

 private:
  bool connected();
  base::auto_acquire_t<i_account_info_cache_t> cache();
  void store(i_account_info_cache_t* cache, const account_info_t& info);
  void post(const spine::value_ref_t& notification);
  std::uint64_t arm();
  void cancel(std::uint64_t& id);

  tqnet::main_relay_conn_ref_t connection_;
  base::logger_t logger_;
  std::uint32_t user_;
  tqnet::request_client_t requests_;
  quiver::runtime_ref_t runtime_;
  base::spinlock_t provider_lock_;
  base::auto_acquire_t<notification_provider_t> provider_;
  std::uint64_t login_info_timer_ = 0;
  std::uint64_t refresh_timer_ = 0;
};

using account_service_ref_t = base::auto_acquire_t<account_service_t>;

}  // namespace account
