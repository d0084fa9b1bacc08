#pragma once
// The account interfaces between the account service, its clients and the
// account information cache, and the account notifications.

#include <cstdint>
#include <vector>

#include "account/records.h"
#include "pluginhost/notification.h"
#include "pluginhost/value.h"
#include "rpc/kit/kit.h"

namespace account {

enum class account_status_t : std::int32_t {
  success = 0,
  unknown_error = 1,
  offline = 2,
  timeout = 3,
  invalid_credentials = 4,
  not_verified = 5,
  email_in_use = 6,
  weak_password = 7,
  organisation_not_found = 8,
  authentication_required = 9,
};

// The service's answers, one per request kind. All one-way.
class i_account_listener_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1c7e78d837461449ull, 0x8b92313b4896ca62ull};
  static constexpr const char interface_name[] = "account::i_account_listener_t";
  virtual void account_on_login(const account_status_t& status, const login_result_t& result) = 0;
  virtual void account_on_logout(const account_status_t& status) = 0;
  virtual void account_on_login_info(const account_status_t& status, const login_info_t& info) = 0;
  virtual void account_on_reset_password(const account_status_t& status) = 0;
  virtual void account_on_register(const account_status_t& status) = 0;
  virtual void account_on_token_refresh(const account_status_t& status,
                                        const login_result_t& result) = 0;
};
using listener_ref_t = base::auto_acquire_t<i_account_listener_t>;

// Requests; the listener may be empty, and then nobody hears the answer.
class i_account_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xc29d105b44edc98cull, 0x270ba62c2e3847e9ull};
  static constexpr const char interface_name[] = "account::i_account_service_t";
  virtual void account_login(const base::string_t& account_name, const base::string_t& password,
                             const listener_ref_t& listener) = 0;
  virtual void account_logout(const base::auto_blob_t& token, const listener_ref_t& listener) = 0;
  virtual void account_get_login_info(const base::auto_blob_t& token,
                                      const listener_ref_t& listener) = 0;
  virtual void account_reset_password(const base::string_t& email,
                                      const base::string_t& organisation,
                                      const listener_ref_t& listener) = 0;
  virtual void account_register(const base::string_t& email, const base::string_t& password,
                                const base::string_t& first_name, const base::string_t& surname,
                                const bool& newsletter, const listener_ref_t& listener) = 0;
  virtual void account_refresh_token(const listener_ref_t& listener) = 0;
  virtual void quit() = 0;
};

using auth_methods_t = std::vector<std::uint8_t>;
using oauth_providers_t = std::vector<base::string_t>;

class i_account_info_cache_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xea61e5726f09c6adull, 0xd2815a35691a3718ull};
  static constexpr const char interface_name[] = "account::i_account_info_cache_t";
  virtual account_info_t get_account_info() = 0;
  virtual void set_account_info(const account_info_t& info) = 0;
  virtual auth_methods_t get_auth_methods() = 0;
  virtual void set_auth_methods(const auth_methods_t& methods) = 0;
  virtual oauth_providers_t get_oauth_providers() = 0;
  virtual void set_oauth_providers(const oauth_providers_t& providers) = 0;
};

// Notifications posted when a user logs in or out; they carry no payload.
class i_account_notification_t : public spine::i_value_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1687da4848cfabbdull, 0x029d6bfbc3a52ba3ull};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_account_notification_t, spine::i_value_t>();
  }
};
class i_account_logged_in_notification_t : public i_account_notification_t {
 public:
  static constexpr quiver::guid_t interface_id{0xdecf75f9c733114bull, 0x6dc4d55e79f3b5e4ull};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_account_logged_in_notification_t, i_account_notification_t,
                           spine::i_value_t>();
  }
};
class i_account_logged_out_notification_t : public i_account_notification_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1735fa3e4fc51198ull, 0x3810aa08cefc3c67ull};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_account_logged_out_notification_t, i_account_notification_t,
                           spine::i_value_t>();
  }
};

// The two concrete notification classes; only the account adapter's
// process makes them, others keep received notifications in holders.
void register_notification_classes();
// Registers (unregisters) `provider` for both account notifications with
// `user`'s notification service; nothing when that user has none.
void register_notification_provider(std::int64_t user, const spine::provider_ref_t& provider);
void unregister_notification_provider(std::int64_t user, const spine::provider_ref_t& provider);
// The notifications the account service posts.
spine::value_ref_t make_logged_in_notification();
spine::value_ref_t make_logged_out_notification();

}  // namespace account
