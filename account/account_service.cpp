#include "account/account_service.h"

#include "account/info_cache_server.h"
#include "base/crypto/random.h"
#include "base/error/result_codes.h"
#include "base/system/env_helpers.h"
#include "pluginhost/notification_lookup.h"
#include "rpc/core/except.h"

namespace account {

namespace {

constexpr account_status_t by_code(std::uint32_t code) {
  switch (code) {
    case 1:
      return account_status_t::success;
    case 4:
      return account_status_t::timeout;
    case 32:
      return account_status_t::invalid_credentials;
    case 38:
      return account_status_t::not_verified;
    case 8:
      return account_status_t::email_in_use;
    case 39:
      return account_status_t::weak_password;
    case 41:
      return account_status_t::organisation_not_found;
    case 31:
      return account_status_t::authentication_required;
    default:
      return account_status_t::unknown_error;
  }
}

bool calls_back(const listener_ref_t& listener) {
  return listener && quiver::is_proxy_connected(listener.get());
}

void drop_token(base::auto_blob_t& token) {
  if (token.size() != 0) token.wipe();
  token = base::auto_blob_t();
}

}  // namespace

account_status_t account_status_from_result(const result_t& result) { return by_code(result.code); }

const char* account_status_name(account_status_t status) {
  switch (status) {
    case account_status_t::success:
      return "success";
    case account_status_t::offline:
      return "offline";
    case account_status_t::timeout:
      return "timeout";
    case account_status_t::invalid_credentials:
      return "invalid_credentials";
    case account_status_t::not_verified:
      return "not_verified";
    case account_status_t::email_in_use:
      return "email_in_use";
    case account_status_t::weak_password:
      return "weak_password";
    case account_status_t::organisation_not_found:
      return "org_not_found";
    case account_status_t::authentication_required:
      return "auth_required";
    default:
      return "unknown";
  }
}

std::uint8_t account_login_state_from_byte(std::uint8_t state) {
  return state == 1 || state == 2 ? state : 0;
}

std::uint8_t account_auth_method_from_byte(std::uint8_t method) {
  switch (method) {
    case 1:
    case 2:
    case 3:
    case 11:
    case 21:
    case 22:
    case 23:
      return method;
    default:
      return 0;
  }
}

account_info_t signed_in_record(const tqnet::account_login_output_t& out) {
  account_info_t info;
  info.state = 1;
  info.flags = out.account_flags;
  info.account_name = out.account_name;
  info.first_name = out.first_name;
  info.surname = out.surname;
  info.token = out.token;
  info.organization = out.organisation;
  info.detail_text = out.detail_text;
  info.detail_list = out.detail_list;
  return info;
}

account_service_t::account_service_t(std::uint32_t user)
    : logger_("account_service"), user_(user), runtime_(quiver::get_runtime()) {}

account_service_t::~account_service_t() {
  base::auto_acquire_t<notification_provider_t> provider;
  {
    base::auto_lock_t<> lock(provider_lock_);
    provider = provider_;
    provider_.reset();
  }
}

void account_service_t::set_connection(const tqnet::main_relay_conn_ref_t& connection) {
  if (connection.get() != connection_.get()) connection_ = connection;
  requests_.set_connection(connection);
  base::auto_acquire_t<notification_provider_t> made(new notification_provider_t());
  base::auto_acquire_t<notification_provider_t> old;
  {
    base::auto_lock_t<> lock(provider_lock_);
    old = provider_;
    provider_ = made;
  }
  old.reset();
  register_notification_provider(user_, spine::provider_ref_t(made.get()));
}

bool account_service_t::connected() { return connection_.get() != nullptr; }

base::auto_acquire_t<i_account_info_cache_t> account_service_t::cache() {
  return app::find_account_info_cache(user_);
}

void account_service_t::store(i_account_info_cache_t* cache, const account_info_t& info) {
  if (cache == nullptr) return;
  try {
    cache->set_account_info(info);
  } catch (const quiver::except_t& e) {
    logger_.warning("The account record of user %u was not stored: %s", user_,
                    quiver::result_name(e.code()));
  }
}

void account_service_t::post(const spine::value_ref_t& notification) {
  const spine::notification_service_ref_t service = spine::find_notification_service(user_);
  if (!service) {
    logger_.debug("User %u has no notification service to tell", user_);
    return;
  }
  try {
    service->notify(notification);
  } catch (const quiver::except_t& e) {
    logger_.warning("The account notification of user %u was not posted: %s", user_,
                    quiver::result_name(e.code()));
  }
}

std::uint64_t account_service_t::arm() {
  if (!runtime_) return 0;
  const quiver::dispatcher_ref_t host = runtime_->get_host();
  if (!host) return 0;
  return host->add_timer(retry_ms, this);
}

void account_service_t::cancel(std::uint64_t& id) {
  if (id != 0 && runtime_) {
    if (const quiver::dispatcher_ref_t host = runtime_->get_host()) host->remove_timer(id);
  }
  id = 0;
}

void account_service_t::account_login(const base::string_t& account_name,
                                      const base::string_t& password,
                                      const listener_ref_t& listener) {
  account_status_t status = account_status_t::offline;
  tqnet::account_login_output_t out;
  if (connected()) {
    tqnet::account_login_input_t in;
    in.account_name = account_name;
    in.password = password;
    status = account_status_from_result(requests_.login(in, out));
  }
  const bool ok = status == account_status_t::success;
  if (const auto found = cache()) {
    store(found.get(), ok ? signed_in_record(out) : account_info_t());
  }
  logger_.info("Login of user %u: %s", user_, account_status_name(status));
  if (calls_back(listener)) {
    login_result_t result;
    if (ok) {
      result.token = out.token;
      result.account_name = out.account_name;
      result.first_name = out.first_name;
      result.surname = out.surname;
    }
    listener->account_on_login(status, result);
  }
  if (ok) post(make_logged_in_notification());
}

void account_service_t::account_logout(const base::auto_blob_t& token,
                                       const listener_ref_t& listener) {
  account_status_t status = account_status_t::offline;
  if (connected()) status = account_status_from_result(requests_.logout(token));
  if (const auto found = cache()) store(found.get(), account_info_t());
  logger_.info("Logout of user %u: %s", user_, account_status_name(status));
  if (calls_back(listener)) listener->account_on_logout(status);
  post(make_logged_out_notification());
}

void account_service_t::account_get_login_info(const base::auto_blob_t& token,
                                               const listener_ref_t& listener) {
  cancel(login_info_timer_);
  const auto found = cache();
  account_info_t info;
  if (found) {
    try {
      info = found->get_account_info();
    } catch (const quiver::except_t&) {
      info = account_info_t();
    }
  }
  account_status_t status = account_status_t::offline;
  tqnet::account_login_info_t reply;
  if (connected()) {
    status = account_status_from_result(requests_.get_login_info(token, info.organization, reply));
    info.token = token;
    info.state = account_login_state_from_byte(reply.login_state);
  }
  if (status == account_status_t::authentication_required) {
    if (found) {
      try {
        auth_methods_t methods;
        for (std::uint8_t method : reply.auth_methods)
          methods.push_back(account_auth_method_from_byte(method));
        found->set_auth_methods(methods);
        found->set_oauth_providers(reply.providers);
      } catch (const quiver::except_t&) {
      }
    }
    store(found.get(), account_info_t());
  } else if (status == account_status_t::success) {
    store(found.get(), info);
  } else {
    info.token = token;
    store(found.get(), info);
    login_info_timer_ = arm();
  }
  logger_.info("Login information of user %u: %s", user_, account_status_name(status));
  if (calls_back(listener)) {
    login_info_t answer;
    if (found) {
      try {
        answer.state = found->get_account_info().state;
      } catch (const quiver::except_t&) {
      }
    }
    answer.account_name = reply.account_name;
    answer.first_name = reply.first_name;
    answer.surname = reply.surname;
    listener->account_on_login_info(status, answer);
  }
}

void account_service_t::account_reset_password(const base::string_t& email,
                                               const base::string_t& organisation,
                                               const listener_ref_t& listener) {
  account_status_t status = account_status_t::offline;
  if (connected())
    status = account_status_from_result(requests_.reset_password(email, organisation));
  if (calls_back(listener)) listener->account_on_reset_password(status);
}

void account_service_t::account_register(const base::string_t& email,
                                         const base::string_t& password,
                                         const base::string_t& first_name,
                                         const base::string_t& surname, const bool& newsletter,
                                         const listener_ref_t& listener) {
  account_status_t status = account_status_t::offline;
  if (connected()) {
    tqnet::account_registration_t input;
    input.email = email;
    input.password = password;
    input.first_name = first_name;
    input.surname = surname;
    input.nonce = base::random_blob(32);
    input.newsletter = newsletter;
    input.purpose = 2;
    input.language = base::system_language();
    std::uint32_t posted = 0;
    status = account_status_from_result(requests_.register_account(input, posted));
  }
  logger_.info("Registration for user %u: %s", user_, account_status_name(status));
  if (calls_back(listener)) listener->account_on_register(status);
}

void account_service_t::account_refresh_token(const listener_ref_t& listener) {
  cancel(refresh_timer_);
  if (!connected()) return;
  base::auto_blob_t token;
  std::uint32_t lifetime = 0;
  const account_status_t status =
      account_status_from_result(requests_.refresh_token(token, lifetime));
  const auto found = cache();
  if (!found) return;
  account_info_t info;
  try {
    info = found->get_account_info();
  } catch (const quiver::except_t&) {
  }
  if (status == account_status_t::invalid_credentials) {
    logger_.error("Token refresh of user %u: invalid_credentials; logged out", user_);
    info.state = 0;
    drop_token(info.token);
  } else if (status != account_status_t::success) {
    logger_.warning("Token refresh of user %u: %s; again in ten minutes", user_,
                    account_status_name(status));
    refresh_timer_ = arm();
  } else {
    logger_.info("Token of user %u refreshed", user_);
    info.state = 1;
    info.token = token;
  }
  store(found.get(), info);
  if (calls_back(listener)) {
    login_result_t result;
    if (status == account_status_t::success) result.token = token;
    listener->account_on_token_refresh(status, result);
  }
  if (info.state != 1) post(make_logged_out_notification());
}

void account_service_t::quit() {
  base::auto_acquire_t<notification_provider_t> provider;
  {
    base::auto_lock_t<> lock(provider_lock_);
    provider = provider_;
  }
  if (provider) unregister_notification_provider(user_, spine::provider_ref_t(provider.get()));
  cancel(login_info_timer_);
  cancel(refresh_timer_);
  if (runtime_) runtime_->quit();
}

void account_service_t::on_timer(std::uint64_t id) {
  if (id == 0) return;
  // Called by the host the entry is gone already; called directly it goes.
  if (id == refresh_timer_) {
    cancel(refresh_timer_);
    account_refresh_token(listener_ref_t());
  } else if (id == login_info_timer_) {
    cancel(login_info_timer_);
    // Without a cache there is no token to ask with: the retry ends here.
    const auto found = cache();
    if (!found) return;
    base::auto_blob_t token;
    try {
      token = found->get_account_info().token;
    } catch (const quiver::except_t&) {
      return;
    }
    account_get_login_info(token, listener_ref_t());
  }
}

std::uint32_t account_service_t::on_timer(std::uint64_t id, std::uint32_t) {
  on_timer(id);
  return 0;
}

}  // namespace account
