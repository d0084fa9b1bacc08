#include "account/request_client.h"

#include <algorithm>
#include <memory>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "net/packet_msg.h"
#include "net/packet_registration.h"

namespace tqnet {
namespace {

result_t tqnet_code(std::uint32_t code) { return result_t::from_tqnet_code(code); }

bool is(const result_t& result, std::uint32_t code) { return result == tqnet_code(code); }

account_request_ref_t request_of(std::uint8_t kind) {
  account_request_ref_t request(new account_request_packet_t);
  request->kind = kind;
  return request;
}

}  // namespace

void account_login_step_t::write(base::prot::data_writer_t& writer) const {
  writer.write_u8(step);
  if (step == step_two_factor_enrolment) {
    writer.write_blob(enrolment_second);
    writer.write_blob(enrolment_first);
  } else if (step == step_second_factor) {
    writer.write_string(label);
  } else if (step == step_provider_redirect) {
    writer.write_string(provider_address);
    writer.write_string(provider);
  }
}

void account_login_step_t::read(base::prot::data_reader_t& reader) {
  std::uint8_t kind = 0;
  reader.read_u8(kind);
  if (reader.failed()) return;
  step = kind;
  if (step == step_two_factor_enrolment) {
    reader.read_blob(enrolment_second);
    reader.read_blob(enrolment_first);
  } else if (step == step_second_factor) {
    reader.read_string(label);
  } else if (step == step_provider_redirect) {
    reader.read_string(provider_address);
    reader.read_string(provider);
  }
}

void account_form_t::write(base::prot::data_writer_t& writer) const {
  writer.write_string(company);
  writer.write_string(country);
  writer.write_string(phone);
  writer.write_string(job_title);
}

void account_form_t::read(base::prot::data_reader_t& reader) {
  reader.read_string(company);
  reader.read_string(country);
  reader.read_string(phone);
  reader.read_string(job_title);
}

request_client_t::request_client_t() : logger_("account_requests") {}

request_client_t::request_client_t(const main_relay_conn_ref_t& connection, void* owner)
    : request_client_t() {
  set_connection(connection);
  owner_ = owner;
}

request_client_t::~request_client_t() {
  listeners_.clear();
  base::auto_lock_t<> lock(connection_lock_);
  connection_.reset();
}

void request_client_t::set_connection(const main_relay_conn_ref_t& connection) {
  main_relay_conn_ref_t old;
  {
    base::auto_lock_t<> lock(connection_lock_);
    old = connection_;
    connection_ = connection;
  }
  old.reset();
  if (!connection) return;
  // A connection bound again gets a further filter; filters stay for good.
  connection->events().add_filter(std::make_unique<reply_filter_of_t<account_reply_packet_t>>(),
                                  connection->actor());
}

main_relay_conn_ref_t request_client_t::connection() {
  base::auto_lock_t<> lock(connection_lock_);
  return connection_;
}

void request_client_t::add_status_listener() {
  fiber::fiber_t* self = fiber::current();
  for (const fiber::fiber_ref_t& listener : listeners_)
    if (listener.get() == self) return;
  listeners_.push_back(fiber::fiber_ref_t(self));
}

void request_client_t::remove_status_listener() {
  fiber::fiber_t* self = fiber::current();
  std::erase_if(listeners_,
                [self](const fiber::fiber_ref_t& listener) { return listener.get() == self; });
}

void request_client_t::set_reachability(std::uint32_t state) {
  const std::uint32_t before = state_;
  state_ = state;
  if (before == state) return;
  logger_.info("account service reachability %u -> %u", before, state);
  for (const fiber::fiber_ref_t& listener : listeners_)
    fiber::post(listener.get(), fiber::msg_ref_t(new status_changed_msg_t(before, state)));
}

result_t request_client_t::send_request(const account_request_ref_t& request,
                                        account_reply_ref_t& reply,
                                        const base::auto_blob_t& attachment) {
  reply.reset();
  const main_relay_conn_ref_t bound = connection();
  if (!bound) return result_t::from_result_code(result_invalid_state);
  packet_ref_t got;
  result_t result = bound->send_request_and_wait(request, got, attachment, timeout_ms_);
  if (got) {
    reply = packet_from_ref<account_reply_packet_t>(got);
    if (!reply) result = result_t::from_result_code(result_protocol_error);
  }
  const bool lost = result == result_t::from_result_code(result_timeout) ||
                    result == result_t::from_result_code(result_protocol_error);
  set_reachability(lost ? reachability_unreachable : reachability_reachable);
  return result;
}

std::uint32_t request_client_t::post(const account_request_ref_t& request) {
  const main_relay_conn_ref_t bound = connection();
  return bound ? bound->post_request(request) : 0;
}

result_t request_client_t::get_login_info(const base::auto_blob_t& token,
                                          const base::string_t& organisation,
                                          account_login_info_t& info) {
  account_request_ref_t request = request_of(account_login_info);
  request->organisation = organisation;
  if (!organisation.empty()) request->flags |= account_flag_organisation;
  request->token = token;
  account_reply_ref_t reply;
  const result_t result = send_request(request, reply, token);
  if (reply && reply->succeeded()) {
    info.account_name = reply->account_name;
    info.first_name = reply->first_name;
    info.surname = reply->surname;
    info.login_state = reply->login_state;
    info.detail_text = reply->detail_text;
    info.token_lifetime = reply->token_lifetime;
  } else if (reply && reply->auth_required()) {
    info.auth_methods.swap(reply->auth_methods);
    info.providers.swap(reply->providers);
  } else {
    logger_.error("login information: %s", result_to_string(result).c_str());
  }
  return result;
}

result_t request_client_t::query_organization(const base::string_t& organisation,
                                              std::uint8_t& method, base::string_t& provider) {
  account_request_ref_t request = request_of(account_begin_login);
  request->methods = {auth_organisation};
  request->organisation = organisation;
  if (!organisation.empty()) request->flags |= account_flag_organisation;
  account_reply_ref_t reply;
  const result_t result = send_request(request, reply, base::auto_blob_t());
  if (reply && reply->auth_required()) {
    method = reply->auth_method;
    provider = reply->provider;
  } else {
    logger_.error("organisation look-up: %s", result_to_string(result).c_str());
  }
  return result;
}

result_t request_client_t::logout(const base::auto_blob_t& token) {
  account_request_ref_t request = request_of(account_logout);
  request->token = token;
  account_reply_ref_t reply;
  const result_t result = send_request(request, reply, token);
  if (is(result, tqnet_success))
    logger_.info("logged out");
  else
    logger_.warning("logout: %s", result_to_string(result).c_str());
  return result;
}

result_t request_client_t::reset_password(const base::string_t& email,
                                          const base::string_t& organisation) {
  account_request_ref_t request = request_of(account_reset_password);
  request->account_name = email;
  request->organisation = organisation;
  if (!organisation.empty()) request->flags |= account_flag_organisation;
  account_reply_ref_t reply;
  const result_t result = send_request(request, reply, base::auto_blob_t());
  if (is(result, tqnet_success))
    logger_.info("password reset asked for %s", email.c_str());
  else
    logger_.error("password reset: %s", result_to_string(result).c_str());
  return result;
}

result_t request_client_t::begin_two_factor(const base::auto_blob_t& token,
                                            account_login_steps_t& steps) {
  account_reply_ref_t reply;
  const result_t result = send_request(request_of(account_begin_two_factor), reply, token);
  if (reply && reply->succeeded()) {
    account_login_step_t step;
    step.step = account_login_step_t::step_two_factor_enrolment;
    step.enrolment_first = reply->enrolment_first;
    step.enrolment_second = reply->enrolment_second;
    steps.push_back(step);
    logger_.info("two-factor enrolment begun");
  } else {
    logger_.warning("two-factor enrolment: %s", result_to_string(result).c_str());
  }
  return result;
}

result_t request_client_t::enable_two_factor(const base::auto_blob_t& secret,
                                             const base::string_t& first,
                                             const base::string_t& second,
                                             const base::auto_blob_t& token) {
  account_request_ref_t request = request_of(account_enable_two_factor);
  // A copy of its own: the request wipes its secret when it goes.
  request->two_factor_secret = secret.clone();
  request->two_factor_first = first;
  request->two_factor_second = second;
  account_reply_ref_t reply;
  const result_t result = send_request(request, reply, token);
  if (is(result, tqnet_success))
    logger_.info("two-factor sign-in enabled");
  else
    logger_.warning("two-factor enabling: %s", result_to_string(result).c_str());
  return result;
}

result_t request_client_t::disable_two_factor(const base::auto_blob_t& token) {
  account_reply_ref_t reply;
  const result_t result = send_request(request_of(account_disable_two_factor), reply, token);
  if (is(result, tqnet_success))
    logger_.info("two-factor sign-in disabled");
  else
    logger_.warning("two-factor disabling: %s", result_to_string(result).c_str());
  return result;
}

result_t request_client_t::refresh_token(base::auto_blob_t& token, std::uint32_t& lifetime) {
  account_reply_ref_t reply;
  const result_t result =
      send_request(request_of(account_refresh_token), reply, base::auto_blob_t());
  if (reply && reply->succeeded()) {
    token = reply->token;
    lifetime = reply->token_lifetime;
    logger_.info("token refreshed for %u s", lifetime);
    return result;
  }
  logger_.error("token refresh: %s", result_to_string(result).c_str());
  if (token.size() != 0) {
    token.wipe();
    token.truncate(0);
  }
  lifetime = 0;
  return result;
}

}  // namespace tqnet
