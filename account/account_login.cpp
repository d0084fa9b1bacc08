// The login and registration dialogues of the request client, and the key
// derivation both use.

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "account/request_client.h"
#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "config/store/config_item.h"
#include "fiber/wait.h"

namespace tqnet {
namespace {

result_t tqnet_code(std::uint32_t code) { return result_t::from_tqnet_code(code); }

constexpr std::uint32_t client_nonce_size = 16;

bool known_digest(std::uint8_t digest) {
  return digest == digest_sha1 || digest == digest_sha256 || digest == digest_sha512;
}

base::auto_blob_t digest_over(std::uint8_t digest, const base::auto_blob_t& data) {
  if (digest == digest_sha1) return base::sha1(data);
  if (digest == digest_sha256) return base::sha256(data);
  return base::sha512(data);
}

base::auto_blob_t pbkdf2(const base::string_t& password, const account_kdf_params_t& params) {
  return base::pbkdf2_hmac(params.digest, password.c_str(), password.length(), params.salt,
                           params.iterations, params.key_length);
}

// The derived key, posted back to the fiber that waits for it.
class derived_key_msg_t : public fiber::message_t<derived_key_msg_t> {
 public:
  static constexpr const char msg_name[] = "derived_key_msg_t";
  derived_key_msg_t(const void* from, base::auto_blob_t derived)
      : slot(from), key(std::move(derived)) {}
  ~derived_key_msg_t() override {
    if (key.is_valid()) key.wipe();
  }
  FIBER_MSG_FIELDS(slot)
  const void* slot;
  base::auto_blob_t key;
};

struct derivation_slot_t {
  std::mutex mutex;
  fiber::fiber_ref_t target;
};

void fill_registration(account_request_packet_t& request, const account_registration_t& input) {
  request.kind = account_register;
  request.token = input.nonce;
  request.account_name = input.email;
  request.first_name = input.first_name;
  request.surname = input.surname;
  request.newsletter = input.newsletter;
  request.purpose = input.purpose;
  request.number_value = input.number_value;
  request.extra_fields = input.extra_fields;
  if (input.purpose & account_business_purposes) {
    request.flags |= account_flag_business;
    request.company = input.form.company;
    request.country = input.form.country;
    request.phone = input.form.phone;
    request.job_title = input.form.job_title;
  }
}

}  // namespace

bool account_kdf_acceptable(const account_kdf_params_t& params) {
  return known_digest(params.digest) && params.iterations >= request_client_t::min_iterations &&
         params.iterations <= request_client_t::max_iterations &&
         params.key_length >= request_client_t::min_key_length &&
         params.key_length <= request_client_t::max_key_length;
}

base::auto_blob_t derive_account_key(const base::string_t& password,
                                     const account_kdf_params_t& params) {
  if (!account_kdf_acceptable(params)) return base::auto_blob_t();
  if (fiber::current() == nullptr) return pbkdf2(password, params);
  // Up to ten million rounds: the scheduler thread runs other fibers meanwhile.
  auto slot = std::make_shared<derivation_slot_t>();
  slot->target = fiber::fiber_ref_t(fiber::current());
  // The thread gets copies of its own: no blob is shared across threads.
  account_kdf_params_t own = params;
  own.salt = params.salt.clone();
  own.challenge = base::auto_blob_t();
  std::thread worker;
  try {
    worker = std::thread([slot, secret = base::string_t(password), params = own]() mutable {
      fiber::msg_ref_t message(new derived_key_msg_t(slot.get(), pbkdf2(secret, params)));
      secret.wipe();
      std::lock_guard<std::mutex> lock(slot->mutex);
      if (slot->target) fiber::post(slot->target.get(), message);
    });
  } catch (const std::system_error&) {
    return base::auto_blob_t();
  }
  base::auto_blob_t key;
  fiber::wait_for([&](const fiber::msg_ref_t& msg) {
    auto* derived = fiber::msg_cast<derived_key_msg_t>(msg);
    if (!derived || derived->slot != slot.get()) return fiber::step_t::set_aside;
    // A copy of its own: the message wipes its key when it goes.
    if (derived->key.is_valid()) key = derived->key.clone();
    return fiber::step_t::done;
  });
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->target.reset();
  }
  worker.join();
  return key;
}

bool request_client_t::clear_password_allowed() {
  return config::read_bool_setting(settings_, key_clear_password, false);
}

account_request_ref_t request_client_t::make_login_request(const account_kdf_params_t& params,
                                                           const base::string_t& account_name,
                                                           const base::string_t& password) {
  if (!known_digest(params.digest)) {
    logger_.error("login: digest kind %u is not supported", params.digest);
    return account_request_ref_t();
  }
  if (!account_kdf_acceptable(params)) {
    logger_.error("login: %u rounds for a %u-byte key are out of bounds", params.iterations,
                  params.key_length);
    return account_request_ref_t();
  }
  base::auto_blob_t key = derive_account_key(password, params);
  base::auto_blob_t nonce = base::secure_random_blob(client_nonce_size);
  if (!key.is_valid() || !nonce.is_valid()) {
    logger_.error("login: no derived key");
    if (key.is_valid()) key.wipe();
    return account_request_ref_t();
  }
  base::auto_blob_t material = base::auto_blob_t::concat3(key, params.challenge, nonce);
  key.wipe();
  account_request_ref_t request(new account_request_packet_t);
  request->kind = account_finish_login;
  request->methods = {auth_derived};
  request->account_name = account_name;
  request->client_nonce = nonce;
  request->proof = digest_over(params.digest, material);
  material.wipe();
  return request;
}

result_t request_client_t::login(const account_login_input_t& input,
                                 account_login_output_t& output) {
  output.posted_request_id = 0;
  const std::uint8_t first = !input.organisation.empty() ? auth_organisation
                             : !input.provider.empty()   ? auth_provider
                                                         : auth_password;
  account_request_ref_t begin(new account_request_packet_t);
  begin->kind = account_begin_login;
  begin->methods = {first};
  begin->account_name = input.account_name;
  begin->organisation = input.organisation;
  if (!input.organisation.empty()) begin->flags |= account_flag_organisation;
  begin->provider = input.provider;
  account_reply_ref_t reply;
  const result_t begun = send_request(begin, reply, base::auto_blob_t());
  if (begun != tqnet_code(tqnet_auth_required) || !reply) {
    logger_.error("login: %s", result_to_string(begun).c_str());
    return begun;
  }
  if ((reply->flags & account_flag_second_factor) && input.second_factor_code.empty()) {
    account_login_step_t step;
    step.step = account_login_step_t::step_second_factor;
    output.steps.push_back(step);
    logger_.info("login: a second factor is required");
    return tqnet_code(tqnet_postponed);
  }

  const std::uint8_t method = reply->auth_method;
  if ((method == auth_clear || method == auth_organisation_password) && !clear_password_allowed()) {
    // The relay does not get to downgrade the password to clear text.
    logger_.error("login: method %u would send the password in clear; refused", method);
    return tqnet_code(tqnet_not_supported);
  }
  account_request_ref_t finish;
  if (method == auth_derived) {
    finish = make_login_request(reply->kdf, input.account_name, input.password);
    if (!finish) return tqnet_code(tqnet_not_supported);
  } else if (method == auth_clear || method == auth_provider ||
             method == auth_organisation_password || method == auth_organisation_provider) {
    finish = account_request_ref_t(new account_request_packet_t);
    finish->kind = account_finish_login;
    finish->methods = {method};
    finish->account_name = input.account_name;
    finish->organisation = input.organisation;
    finish->provider = input.provider.empty() ? reply->provider : input.provider;
    finish->provider_token = reply->provider_token;
    if (method == auth_clear || method == auth_organisation_password)
      finish->password = input.password;
    if (method == auth_organisation_password || method == auth_organisation_provider)
      finish->flags |= account_flag_organisation;
  } else {
    logger_.error("login: the server asks for method %u", method);
    return tqnet_code(tqnet_auth_denied);
  }
  if (!input.second_factor_code.empty()) {
    finish->flags |= account_flag_second_factor;
    finish->second_factor_code = input.second_factor_code;
  }

  if (method == auth_provider || method == auth_organisation_provider) {
    account_login_step_t step;
    step.step = account_login_step_t::step_provider_redirect;
    step.provider = reply->provider;
    step.provider_address = reply->provider_address;
    step.provider_token = reply->provider_token;
    output.steps.push_back(step);
    output.auth_method = method;
    // The user signs in at the provider; the reply comes when that is done.
    output.posted_request_id = post(finish);
    logger_.info("login: sign-in at provider \"%s\" under request %u", reply->provider.c_str(),
                 output.posted_request_id);
    return tqnet_code(tqnet_postponed);
  }

  account_reply_ref_t finished;
  const result_t result = send_request(finish, finished, base::auto_blob_t());
  if (result == tqnet_code(tqnet_success) && finished) {
    logger_.info("logged in as %s for %u s", finished->account_name.c_str(),
                 finished->token_lifetime);
    output.token = finished->token;
    output.account_name = finished->account_name;
    output.first_name = finished->first_name;
    output.surname = finished->surname;
    output.detail_text = finished->detail_text;
    output.account_flags = finished->flags;
    output.token_lifetime = finished->token_lifetime;
    output.organisation = finished->organisation;
    output.detail_list = finished->detail_list;
  } else {
    logger_.error("login finish: %s", result_to_string(result).c_str());
  }
  return result;
}

account_request_ref_t request_client_t::make_register_request(const account_registration_t& input,
                                                              const account_kdf_params_t& params) {
  if (!known_digest(params.digest)) {
    logger_.error("registration: digest kind %u is not supported", params.digest);
    return account_request_ref_t();
  }
  base::auto_blob_t key = derive_account_key(input.password, params);
  if (!key.is_valid()) {
    logger_.error("registration: no derived key (%u rounds, %u bytes)", params.iterations,
                  params.key_length);
    return account_request_ref_t();
  }
  account_request_ref_t request(new account_request_packet_t);
  fill_registration(*request, input);
  request->methods = {auth_derived};
  // The request owns the key from here and wipes it when it goes.
  request->proof = key;
  return request;
}

result_t request_client_t::register_account(const account_registration_t& input,
                                            std::uint32_t& posted_request_id) {
  posted_request_id = 0;
  const bool clear = clear_password_allowed();
  account_request_ref_t begin(new account_request_packet_t);
  begin->kind = account_begin_registration;
  begin->methods = clear ? std::vector<std::uint8_t>{auth_derived, auth_clear}
                         : std::vector<std::uint8_t>{auth_derived};
  begin->digests = {digest_sha1, digest_sha256, digest_sha512};
  account_reply_ref_t reply;
  const result_t begun = send_request(begin, reply, base::auto_blob_t());
  if (begun != tqnet_code(tqnet_success) || !reply) {
    logger_.error("registration: %s", result_to_string(begun).c_str());
    return begun;
  }
  account_request_ref_t request;
  if (reply->auth_method == auth_clear) {
    if (!clear) {
      logger_.error("registration: the server asks for the password in clear; refused");
      return tqnet_code(tqnet_not_supported);
    }
    request = account_request_ref_t(new account_request_packet_t);
    fill_registration(*request, input);
    request->methods = {auth_clear};
    request->password = input.password;
  } else if (reply->auth_method == auth_derived) {
    request = make_register_request(input, reply->kdf);
    if (!request) return tqnet_code(tqnet_not_supported);
  } else {
    logger_.error("registration: scheme %u", reply->auth_method);
    return tqnet_code(tqnet_auth_denied);
  }
  request->language = input.language;
  account_reply_ref_t registered;
  const result_t result = send_request(request, registered, base::auto_blob_t());
  if (result != tqnet_code(tqnet_success)) {
    logger_.error("registration refused: %s", result_to_string(result).c_str());
    return result;
  }
  account_request_ref_t complete(new account_request_packet_t);
  complete->kind = account_complete_registration;
  complete->account_name = input.email;
  posted_request_id = post(complete);
  logger_.info("registered %s; completion under request %u", input.email.c_str(),
               posted_request_id);
  return result;
}

}  // namespace tqnet
