#pragma once
// The application processes' way to the user account: requests (0x64) to
// the service's account adapter over the IPC endpoint, its answers (0x65)
// to the registered listeners, and every change of the stored record, which
// the client watches through its own store of "user.conf". Requests are
// fire-and-forget: every outcome comes later, as an answer or a change.
//
// Passwords travel only in the request, wiped when it goes; neither they
// nor tokens are logged.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "account/info_store.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "config/store/app_interfaces.h"
#include "protocol/records/string_map.h"
#include "protocol/service/account_packets.h"

namespace config {
class config_provider_t;
}

namespace app {

class ipc_endpoint_t;

// What a sign-in or set-up asks of the user: the request to continue (kind
// 0 when the answer carried none) and the steps (type 1 a provider sign-in
// with its address, 2 a one-time code, 3 the one-time-password set-up).
class user_action_request_t : public base::acquirable_t {
 public:
  account_request_ref_t request;
  std::vector<account::login_entry_t> steps;
};
using user_action_ref_t = base::auto_acquire_t<user_action_request_t>;

class account_listener_t {
 public:
  virtual ~account_listener_t() = default;
  virtual void on_login(const result_t&, const base::string_t& /*account_name*/) {}
  virtual void on_login_info(const result_t&, std::uint8_t /*method*/,
                             const base::string_t& /*provider*/,
                             const base::string_t& /*organisation*/) {}
  virtual void on_account_info(const result_t&, const base::string_t& /*account_name*/,
                               const base::string_t& /*first_name*/,
                               const base::string_t& /*surname*/) {}
  virtual void on_logout(const result_t&, const base::string_t& /*account_name*/) {}
  virtual void on_register(const result_t&, const base::string_t& /*account_name*/) {}
  virtual void on_user_action(const user_action_ref_t&) {}
  virtual void on_otp_setup(const result_t&) {}
  virtual void on_oauth_providers_changed() {}
  virtual void on_auth_methods_changed() {}
  virtual void on_unused() {}
  virtual void on_otp_removed(const result_t&) {}
};

// The further texts and fields of a registration.
struct account_registration_form_t {
  bool newsletter = false;
  std::uint64_t purpose = 0;
  base::string_t company, country, phone, job_title;
  string_map_t fields;
};

class account_client_t final : public i_account_client_t, public account_info_store_listener_t {
 public:
  static constexpr const char* key_remember_user = "tq.account.remember_user";
  static constexpr const char* key_recent_user = "tq.account.recent_logged_in_user";

  explicit account_client_t(config::config_provider_t* provider);
  ~account_client_t() override;
  account_client_t(const account_client_t&) = delete;
  account_client_t& operator=(const account_client_t&) = delete;

  // Moves the answer handler to `endpoint` (null: off the old one only).
  void set_endpoint(ipc_endpoint_t* endpoint);

  void login(std::uint32_t listener, const base::string_t& account_name,
             const base::string_t& password, const base::string_t& organisation,
             const base::string_t& provider, const base::string_t& code);
  void query_organization(std::uint32_t listener, const base::string_t& organisation);
  void logout();
  void register_account(std::uint32_t listener, const base::string_t& account_name,
                        const base::string_t& password, const base::string_t& first_name,
                        const base::string_t& surname, const account_registration_form_t& form);
  void cancel();
  void reset_password(const base::string_t& account_name, const base::string_t& organisation);
  void refresh_token();

  account::account_info_t get_account_info() override;
  base::auto_blob_t get_account_token();
  bool is_logged_in();

  // The listener's id (the same again for a listener already added); a
  // new one hears the stored record at once.
  std::uint32_t add_listener(account_listener_t* listener);
  void remove_listener(std::uint32_t id);

  void remember_user(const base::string_t& account_name);
  base::string_t recent_user();

  // An answer of the adapter.
  void on_packet(const base::auto_acquire_t<account_packet_65_t>& reply);

  void on_account_info_changed() override;
  void on_auth_methods_changed() override;
  void on_oauth_providers_changed() override;

 private:
  bool send(account_request_packet_t& request);
  bool remembering();
  template <class F>
  void to_listeners(std::uint32_t id, F call);

  base::logger_t logger_;
  config::config_provider_t* provider_;
  std::mutex endpoint_lock_;
  ipc_endpoint_t* endpoint_ = nullptr;
  std::recursive_mutex lock_;
  std::uint32_t counter_ = 1;
  std::map<std::uint32_t, account_listener_t*> listeners_;
  base::auto_acquire_t<account_info_store_t> store_;
};

}  // namespace app
