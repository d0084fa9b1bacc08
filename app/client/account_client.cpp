#include "app/client/account_client.h"

#include "app/client/guarded_packet_handler.h"
#include "app/ipc/ipc_endpoint.h"
#include "base/crypto/random.h"
#include "base/error/result_codes.h"
#include "base/strings/text_number.h"
#include "base/system/env_helpers.h"
#include "config/store/config_location.h"
#include "config/store/config_provider.h"

namespace app {

namespace {

// The kinds of 0x64 and 0x65 the client sends and reads.
enum : std::uint8_t {
  kind_invalid = 0,
  kind_account_info = 1,
  kind_request_login = 2,
  kind_login = 3,
  kind_logout = 4,
  kind_register = 5,
  kind_user_action = 6,
  kind_abort = 7,
  kind_reset_password = 8,
  kind_request_otp_setup = 9,
  kind_provide_otp_setup = 10,
  kind_request_otp_remove = 11,
  kind_refresh_token = 12,
};

// The answer's texts, in the adapter's order.
enum : std::uint32_t {
  text_account_name = 0,
  text_organisation = 4,
  text_provider = 5,
};

const result_t success = result_t::from_tqnet_code(tqnet_success);

bool unsigned_not_zero(const base::string_t& text) {
  std::uint32_t value = 0;
  return base::try_string_to_uint32(text, value) && value != 0;
}

}  // namespace

account_client_t::account_client_t(config::config_provider_t* provider)
    : logger_("account_client"), provider_(provider) {
  store_ = base::auto_acquire_t<account_info_store_t>(new account_info_store_t(provider, this));
  // With the change line below, a process's log tells which record it follows.
  logger_.info("The stored account record: state %u", store_->get_account_info().state);
}

// The endpoint is its owner's, which may have ended it already: left alone.
account_client_t::~account_client_t() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  listeners_.clear();
  store_.reset();
}

void account_client_t::set_endpoint(ipc_endpoint_t* endpoint) {
  using handler_t = guarded_packet_handler_t<account_packet_65_t, account_client_t>;
  const handler_t handler(this, &account_client_t::on_packet);
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  if (endpoint_ != nullptr) endpoint_->remove_packet_handler(handler);
  endpoint_ = endpoint;
  if (endpoint_ != nullptr) endpoint_->add_packet_handler(handler);
}

bool account_client_t::send(account_request_packet_t& request) {
  std::lock_guard<std::mutex> guard(endpoint_lock_);
  return endpoint_ != nullptr && endpoint_->send(request);
}

void account_client_t::login(std::uint32_t listener, const base::string_t& account_name,
                             const base::string_t& password, const base::string_t& organisation,
                             const base::string_t& provider, const base::string_t& code) {
  account_request_packet_t request(kind_login);
  request.value = listener;
  request.texts[0] = account_name;
  request.texts[1] = password;
  request.texts[2] = organisation;
  request.texts[3] = provider;
  request.texts[4] = code;
  send(request);
}

void account_client_t::query_organization(std::uint32_t listener,
                                          const base::string_t& organisation) {
  account_request_packet_t request(kind_request_login);
  request.value = listener;
  request.texts[0] = organisation;
  send(request);
}

void account_client_t::logout() {
  account_request_packet_t request(kind_logout);
  request.token = get_account_token();
  send(request);
}

void account_client_t::register_account(std::uint32_t listener, const base::string_t& account_name,
                                        const base::string_t& password,
                                        const base::string_t& first_name,
                                        const base::string_t& surname,
                                        const account_registration_form_t& form) {
  account_request_packet_t request(kind_register);
  request.value = listener;
  request.texts[0] = account_name;
  request.texts[1] = password;
  request.texts[2] = first_name;
  request.texts[3] = surname;
  request.option = form.newsletter;
  request.flags = form.purpose;
  if (form.purpose & account_request_packet_t::form_flags) {
    request.form.email = form.company;
    request.form.password = form.country;
    request.form.first_name = form.phone;
    request.form.surname = form.job_title;
  }
  request.text_map = form.fields;
  base::string_t language;
  if (provider_ == nullptr || !provider_->get("tq.ui.lang", language) || language.empty()) {
    language = base::system_language();
  }
  request.text = language;
  // The registration key.
  request.token = base::random_blob(32);
  send(request);
}

void account_client_t::cancel() {
  account_request_packet_t request(kind_abort);
  send(request);
}

void account_client_t::reset_password(const base::string_t& account_name,
                                      const base::string_t& organisation) {
  account_request_packet_t request(kind_reset_password);
  request.texts[0] = account_name;
  request.texts[1] = organisation;
  send(request);
}

void account_client_t::refresh_token() {
  account_request_packet_t request(kind_refresh_token);
  send(request);
}

account::account_info_t account_client_t::get_account_info() {
  return store_ ? store_->get_account_info() : account::account_info_t();
}

base::auto_blob_t account_client_t::get_account_token() { return get_account_info().token; }

bool account_client_t::is_logged_in() { return get_account_info().state == 1; }

std::uint32_t account_client_t::add_listener(account_listener_t* listener) {
  if (listener == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [id, held] : listeners_) {
    if (held == listener) return id;
  }
  const std::uint32_t id = counter_++;
  listeners_[id] = listener;
  const account::account_info_t info = get_account_info();
  listener->on_account_info(success, info.account_name, info.first_name, info.surname);
  return id;
}

void account_client_t::remove_listener(std::uint32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  listeners_.erase(id);
}

bool account_client_t::remembering() {
  base::string_t value;
  return provider_ != nullptr && provider_->get(key_remember_user, value) &&
         unsigned_not_zero(value);
}

void account_client_t::remember_user(const base::string_t& account_name) {
  if (!remembering()) return;
  provider_->set(config::config_location_user, key_recent_user, account_name);
}

base::string_t account_client_t::recent_user() {
  base::string_t value;
  if (!remembering() || !provider_->get(key_recent_user, value)) return base::string_t();
  return value;
}

template <class F>
void account_client_t::to_listeners(std::uint32_t id, F call) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (id == 0) {
    for (const auto& [held_id, listener] : listeners_) call(*listener);
    return;
  }
  const auto found = listeners_.find(id);
  if (found == listeners_.end()) {
    logger_.warning("An account answer for listener %u, which is gone", id);
    return;
  }
  call(*found->second);
}

void account_client_t::on_packet(const base::auto_acquire_t<account_packet_65_t>& reply) {
  if (!reply) return;
  const account_packet_65_t& r = *reply;
  logger_.verbose("Account answer of kind %u", r.kind);
  const base::string_t& name = r.texts[text_account_name];
  switch (r.kind) {
    case kind_invalid:
      logger_.warning("An account answer of no kind");
      return;
    case kind_account_info:
      logger_.error("An account answer of kind 1 is not expected");
      return;
    case kind_request_login:
      to_listeners(r.value, [&](account_listener_t& l) {
        l.on_login_info(r.result, r.flag, r.texts[text_provider], r.texts[text_organisation]);
      });
      return;
    case kind_login:
      to_listeners(r.value, [&](account_listener_t& l) { l.on_login(r.result, name); });
      return;
    case kind_logout:
      to_listeners(r.value, [&](account_listener_t& l) { l.on_logout(r.result, name); });
      return;
    case kind_register:
      to_listeners(r.value, [&](account_listener_t& l) { l.on_register(r.result, name); });
      return;
    case kind_user_action: {
      user_action_ref_t action(new user_action_request_t());
      action->request =
          r.request ? r.request : account_request_ref_t(new account_request_packet_t(kind_invalid));
      action->steps = r.entries;
      to_listeners(r.value, [&](account_listener_t& l) { l.on_user_action(action); });
      return;
    }
    case kind_request_otp_setup:
    case kind_provide_otp_setup:
      to_listeners(0, [&](account_listener_t& l) { l.on_otp_setup(r.result); });
      return;
    case kind_request_otp_remove:
      to_listeners(0, [&](account_listener_t& l) { l.on_otp_removed(r.result); });
      return;
    default:
      return;
  }
}

void account_client_t::on_account_info_changed() {
  const account::account_info_t info = get_account_info();
  logger_.info("The stored account record changed: state %u", info.state);
  to_listeners(0, [&](account_listener_t& l) {
    l.on_account_info(success, info.account_name, info.first_name, info.surname);
  });
  to_listeners(0, [&](account_listener_t& l) {
    if (info.state == 0) l.on_logout(success, info.account_name);
    if (info.state == 1) l.on_login(success, info.account_name);
    if (info.state == 2) l.on_register(success, info.account_name);
  });
}

void account_client_t::on_auth_methods_changed() {
  to_listeners(0, [](account_listener_t& l) { l.on_auth_methods_changed(); });
}

void account_client_t::on_oauth_providers_changed() {
  to_listeners(0, [](account_listener_t& l) { l.on_oauth_providers_changed(); });
}

}  // namespace app
