#include "service/handler/account_adapter.h"

#include <unistd.h>

#include "account/info_cache_server.h"
#include "account/kits.h"
#include "base/error/result_codes.h"
#include "base/strings/text_number.h"
#include "config/store/config_provider.h"
#include "fiber/scheduler.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/core/except.h"

namespace app {

namespace {

constexpr const char* key_feature = "tq.features.user_account";

result_t tq(std::uint32_t code) { return result_t::from_tqnet_code(code); }

// Reply texts, in the order the account client reads them.
enum reply_text_t : std::uint32_t {
  text_account_name = 0,
  text_first_name = 1,
  text_surname = 2,
  text_detail = 3,
  text_organisation = 4,
  text_provider = 5,
};

account::login_entry_t entry_of(const tqnet::account_login_step_t& step) {
  account::login_entry_t entry;
  entry.type = step.step;
  entry.first_text = step.label;
  entry.second_text = step.provider_address;
  entry.third_text = step.provider_token;
  entry.fourth_text = step.provider;
  entry.first_buffer = step.enrolment_first;
  entry.second_buffer = step.enrolment_second;
  return entry;
}

}  // namespace

const char* account_request_type_name(std::uint8_t kind) {
  static const char* const names[] = {
      "rt_invalid",        "rt_account_info",      "rt_request_login",     "rt_login",
      "rt_logout",         "rt_register",          "rt_user_action_req",   "rt_abort",
      "rt_reset_password", "rt_request_otp_setup", "rt_provide_otp_setup", "rt_request_otp_remove",
      "rt_refresh_token",
  };
  return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "rt_unknown";
}

account_adapter_t::account_adapter_t(std::uint32_t user, tqnet::request_client_t* requests,
                                     i_account_records_t& records,
                                     config::config_provider_t* provider,
                                     account_adapter_options_t options)
    : network_service_t(true, base::string_t("account_adapter"), true),
      logger_("account_adapter"),
      user_(user),
      requests_(requests),
      records_(records),
      provider_(provider),
      options_(options) {
  // Root serving another user reaches that user's store and processes
  // only through objects among that user's.
  if (::geteuid() == 0 && user != 0) set_ipc_home(user);
  set_root(true);
  start();
}

account_adapter_t::~account_adapter_t() {
  pending_.clear();
  waiting_link_.reset();
}

bool account_adapter_t::connected() const {
  return requests_ != nullptr && requests_->connection();
}

bool account_adapter_t::enabled() {
  base::string_t text;
  if (provider_ == nullptr || !provider_->get(key_feature, text)) return true;
  // Every false text a boolean setting takes; one that is no boolean
  // leaves the feature on, as the built-in value has it.
  bool on = true;
  return !base::try_string_to_bool(text, on) || on;
}

void account_adapter_t::on_request(const account_request_ref_t& request,
                                   const fiber::fiber_ref_t& link) {
  if (!request) return;
  if (request->kind == rt_logout) {
    const fiber::fiber_ref_t actor = fiber();
    if (requests_ != nullptr && actor) {
      if (const auto connection = requests_->connection()) connection->abort_requests(actor);
    }
    records_.store(user_, account::account_info_t());
  }
  const fiber::fiber_ref_t actor = fiber();
  if (!actor) return;
  fiber::post(actor.get(), fiber::msg_ref_t(new forward_ipc_req_msg_t(link, request)));
}

void account_adapter_t::on_started() {
  refresh_timer_ = std::make_unique<fiber::timer_t>();
  wait_timer_ = std::make_unique<fiber::timer_t>();
  account::register_interfaces();
  const quiver::guid_t key =
      quiver::per_user_key(account::i_account_service_t::interface_id, user_);
  quiver::unknown_ref_t found;
  try {
    found = quiver::find_locally(key);
  } catch (const quiver::except_t&) {
  }
  if (found) return;
  service_ = account::account_service_ref_t(new account::account_service_t(user_));
  if (requests_ != nullptr) service_->set_connection(requests_->connection());
  try {
    if (!quiver::publish_locally(key, account::i_account_service_t::interface_id,
                                 static_cast<account::i_account_service_t*>(service_.get()))) {
      logger_.warning("The account service of user %u was not published", user_);
    }
  } catch (const quiver::except_t& e) {
    logger_.warning("The account service of user %u was not published: %s", user_,
                    quiver::result_name(e.code()));
  }
  account::register_notification_classes();
}

void account_adapter_t::on_stopped() {
  if (service_) {
    try {
      quiver::unpublish_locally(
          quiver::per_user_key(account::i_account_service_t::interface_id, user_));
    } catch (const quiver::except_t&) {
    }
    service_->quit();
    service_.reset();
  }
  refresh_timer_.reset();
  wait_timer_.reset();
  pending_.clear();
  waiting_link_.reset();
}

void account_adapter_t::handle_message(const fiber::msg_ref_t& msg) {
  if (!handle(msg)) logger_.warning("Not handled: %s", fiber::msg_t::name_of(msg).c_str());
}

void account_adapter_t::write_published(const account::account_info_t& info) {
  const fiber::fiber_ref_t actor = fiber();
  if (actor) fiber::post(actor.get(), fiber::msg_ref_t(new write_store_msg_t(info)));
}

bool account_adapter_t::read_published(account::account_info_t& out) {
  const auto cache = find_account_info_cache(user_);
  if (!cache) return false;
  try {
    out = cache->get_account_info();
    return true;
  } catch (const quiver::except_t& e) {
    logger_.warning("The published record of user %u was not read: %s", user_,
                    quiver::result_name(e.code()));
    return false;
  }
}

bool account_adapter_t::handle(const fiber::msg_ref_t& msg) {
  if (auto* write = fiber::msg_cast<write_store_msg_t>(msg)) {
    if (const auto cache = find_account_info_cache(user_)) {
      try {
        cache->set_account_info(write->info);
      } catch (const quiver::except_t& e) {
        logger_.warning("The record of user %u was not published: %s", user_,
                        quiver::result_name(e.code()));
      }
    } else {
      logger_.debug("User %u has no published store to write", user_);
    }
    return true;
  }
  if (!enabled()) return false;
  using tqnet::packet_conn_t;
  if (auto* done = fiber::msg_cast<packet_conn_t::request_success_msg_t>(msg)) {
    const auto reply = tqnet::packet_from_ref<tqnet::account_reply_packet_t>(done->reply);
    if (!reply) return false;
    pending_request_t entry;
    if (!take_pending(done->id, entry)) return false;
    on_late_reply(entry, *reply);
    return true;
  }
  if (auto* failed = fiber::msg_cast<packet_conn_t::request_error_msg_t>(msg)) {
    pending_request_t entry;
    if (!take_pending(failed->id, entry)) return false;
    logger_.error("Account request %u failed: %s", failed->id,
                  result_to_string(failed->result).c_str());
    const std::uint8_t kind = entry.origin->request->kind;
    // The wait it stood for is over: no time-out or late completion follows.
    if (kind == rt_login && sign_in_outstanding_) {
      sign_in_outstanding_ = false;
      wait_timer_->stop();
      waiting_link_.reset();
    }
    if (kind == rt_register) verification_pending_ = false;
    answer_ref_t packet(new account_packet_65_t(kind));
    packet->result = failed->result;
    answer(entry.origin->link, packet);
    return true;
  }
  if (auto* forward = fiber::msg_cast<forward_ipc_req_msg_t>(msg)) {
    if (!forward->request) return false;
    const std::uint8_t kind = forward->request->kind;
    if (kind == rt_invalid || kind == rt_user_action_req || kind > rt_refresh_token) {
      logger_.warning("A request of kind %u is not handled", kind);
      return false;
    }
    on_forward(*forward);
    return true;
  }
  if (fiber::msg_match<fiber::timer_t::expired_t>(wait_timer_.get(), msg)) {
    if (!sign_in_outstanding_) return true;
    logger_.warning("The sign-in at the identity provider was not completed in time");
    abort_sign_in(result_t::from_result_code(result_timeout));
    return true;
  }
  if (fiber::msg_match<fiber::timer_t::expired_t>(refresh_timer_.get(), msg)) {
    refresh_token();
    return true;
  }
  return false;
}

void account_adapter_t::on_forward(forward_ipc_req_msg_t& forward) {
  const account_request_packet_t& request = *forward.request;
  logger_.verbose("Request %s of user %u", account_request_type_name(request.kind), user_);
  switch (request.kind) {
    case rt_account_info:
      sign_in_with_token(request.token, request.texts[0], true);
      return;
    case rt_request_login: {
      answer_ref_t packet = reply_to(request);
      std::uint8_t method = 0;
      base::string_t provider;
      packet->result = connected()
                           ? requests_->query_organization(request.texts[0], method, provider)
                           : result_t::from_result_code(result_invalid_state);
      packet->flag = method;
      packet->texts[text_provider] = provider;
      packet->texts[text_organisation] = request.texts[0];
      answer(forward.link, packet);
      return;
    }
    case rt_login:
      on_login(forward);
      return;
    case rt_logout:
      refresh_timer_->stop();
      if (connected()) requests_->logout(request.token);
      store_empty();
      return;
    case rt_register:
      on_register(forward);
      return;
    case rt_abort:
      if (sign_in_outstanding_) abort_sign_in(result_t::from_result_code(result_aborted));
      verification_pending_ = false;
      return;
    case rt_reset_password: {
      answer_ref_t packet = reply_to(request);
      packet->value = 0;
      packet->result = connected() ? requests_->reset_password(request.texts[0], request.texts[1])
                                   : result_t::from_result_code(result_invalid_state);
      if (result_is_success(packet->result)) {
        logger_.info("A password reset was asked for");
      } else {
        logger_.error("The password reset failed: %s", result_to_string(packet->result).c_str());
      }
      answer(forward.link, packet);
      return;
    }
    case rt_request_otp_setup: {
      answer_ref_t packet = reply_to(request);
      tqnet::account_login_steps_t steps;
      packet->result = connected() ? requests_->begin_two_factor(request.token, steps)
                                   : result_t::from_result_code(result_invalid_state);
      for (const auto& step : steps) packet->entries.push_back(entry_of(step));
      if (result_is_success(packet->result)) {
        packet->kind = rt_user_action_req;
      } else {
        logger_.warning("Setting up one-time passwords could not start: %s",
                        result_to_string(packet->result).c_str());
      }
      answer(forward.link, packet);
      return;
    }
    case rt_provide_otp_setup:
    case rt_request_otp_remove: {
      answer_ref_t packet = reply_to(request);
      const bool on = request.kind == rt_provide_otp_setup;
      if (!connected()) {
        packet->result = result_t::from_result_code(result_invalid_state);
      } else if (on) {
        packet->result = requests_->enable_two_factor(request.buffer, request.texts[0],
                                                      request.texts[1], request.token);
      } else {
        packet->result = requests_->disable_two_factor(request.token);
      }
      if (result_is_success(packet->result)) {
        set_otp_flag(on);
      } else {
        logger_.error("One-time passwords not switched %s: %s", on ? "on" : "off",
                      result_to_string(packet->result).c_str());
      }
      answer(forward.link, packet);
      return;
    }
    case rt_refresh_token:
      refresh_token();
      return;
    default:
      return;
  }
}

void account_adapter_t::on_login(forward_ipc_req_msg_t& forward) {
  const account_request_packet_t& request = *forward.request;
  answer_ref_t packet = reply_to(request);
  tqnet::account_login_output_t out;
  if (connected()) {
    tqnet::account_login_input_t in;
    in.account_name = request.texts[0];
    in.password = request.texts[1];
    in.organisation = request.texts[2];
    in.provider = request.texts[3];
    in.second_factor_code = request.texts[4];
    packet->result = requests_->login(in, out);
  } else {
    packet->result = result_t::from_result_code(result_invalid_state);
  }
  // The request keeps the password no longer than its handling.
  forward.request->texts[1].wipe();
  if (out.posted_request_id != 0) add_pending(out.posted_request_id, forward);
  packet->account_id = out.account_flags;
  packet->flag = out.auth_method;
  packet->token = out.token;
  packet->lifetime = out.token_lifetime;
  packet->texts[text_account_name] = out.account_name;
  packet->texts[text_first_name] = out.first_name;
  packet->texts[text_surname] = out.surname;
  packet->texts[text_detail] = out.detail_text;
  packet->texts[text_organisation] = out.organisation;
  packet->texts_a = out.detail_list;
  for (const auto& step : out.steps) packet->entries.push_back(entry_of(step));

  if (packet->result == tq(tqnet_success)) {
    store(account::signed_in_record(out));
    start_refresh(out.token_lifetime * 800u);
    logger_.info("User %u signed in", user_);
    return;
  }
  packet->token = base::auto_blob_t();
  if (packet->result == tq(tqnet_postponed)) {
    for (const auto& step : out.steps) {
      if (step.step != tqnet::account_login_step_t::step_provider_redirect) continue;
      wait_timer_->start(options_.provider_wait_ms);
      sign_in_outstanding_ = true;
      waiting_link_ = forward.link;
    }
    packet->kind = rt_user_action_req;
    packet->request = forward.request;
    answer(forward.link, packet);
    return;
  }
  logger_.error("The sign-in of user %u failed: %s", user_,
                result_to_string(packet->result).c_str());
  store_empty();
  answer(forward.link, packet);
}

void account_adapter_t::on_register(forward_ipc_req_msg_t& forward) {
  const account_request_packet_t& request = *forward.request;
  answer_ref_t packet = reply_to(request);
  if (connected()) {
    tqnet::account_registration_t input;
    input.email = request.texts[0];
    input.password = request.texts[1];
    input.first_name = request.texts[2];
    input.surname = request.texts[3];
    input.nonce = request.token;
    input.newsletter = request.option;
    input.purpose = request.flags;
    input.language = request.text;
    input.number_value = request.second_value;
    if (request.flags & account_request_packet_t::form_flags) {
      input.form.company = request.form.email;
      input.form.country = request.form.password;
      input.form.phone = request.form.first_name;
      input.form.job_title = request.form.surname;
    }
    for (const auto& field : request.text_map)
      input.extra_fields.emplace_back(field.key, field.value);
    std::uint32_t posted = 0;
    packet->result = requests_->register_account(input, posted);
    if (posted != 0) add_pending(posted, forward);
  } else {
    packet->result = result_t::from_result_code(result_invalid_state);
  }
  forward.request->texts[1].wipe();
  packet->texts[text_account_name] = request.texts[0];
  packet->texts[text_first_name] = request.texts[2];
  packet->texts[text_surname] = request.texts[3];
  packet->token = request.token;
  if (result_is_success(packet->result)) {
    verification_pending_ = true;
    packet->state = 2;
    account::account_info_t info;
    info.state = 2;
    info.account_name = request.texts[0];
    info.first_name = request.texts[2];
    info.surname = request.texts[3];
    store(info);
  } else {
    logger_.error("The registration failed: %s", result_to_string(packet->result).c_str());
  }
  answer(forward.link, packet);
}

void account_adapter_t::on_late_reply(const pending_request_t& entry,
                                      const tqnet::account_reply_packet_t& reply) {
  const bool sign_in = reply.kind == tqnet::account_finish_login;
  const bool verification = reply.kind == tqnet::account_complete_registration;
  if (!sign_in && !verification) {
    logger_.info("A late reply of kind %u only logged", reply.kind);
    return;
  }
  if (sign_in && !sign_in_outstanding_) {
    logger_.info("A late sign-in reply with no sign-in outstanding is ignored");
    return;
  }
  if (verification && !verification_pending_) {
    logger_.info("A late verification with no registration waiting is ignored");
    return;
  }
  if (reply.result == tq(tqnet_postponed)) {
    logger_.info("The sign-in is still postponed");
    add_pending(reply.request_id, *entry.origin);
    return;
  }
  if (sign_in) {
    wait_timer_->stop();
    sign_in_outstanding_ = false;
    waiting_link_.reset();
  } else {
    verification_pending_ = false;
  }
  if (reply.succeeded()) {
    complete_sign_in(reply);
  } else {
    fail_sign_in(entry.origin->link, reply.result);
  }
}

void account_adapter_t::complete_sign_in(const tqnet::account_reply_packet_t& reply) {
  account::account_info_t info;
  info.state = 1;
  info.flags = reply.flags;
  info.account_name = reply.account_name;
  info.first_name = reply.first_name;
  info.surname = reply.surname;
  info.token = reply.token;
  info.organization = reply.organisation;
  info.detail_text = reply.detail_text;
  info.detail_list = reply.detail_list;
  store(info);
  start_refresh(reply.token_lifetime * 800u);
  logger_.info("User %u signed in on a late reply", user_);
}

void account_adapter_t::fail_sign_in(const fiber::fiber_ref_t& link, const result_t& why) {
  logger_.error("The sign-in of user %u failed: %s", user_, result_to_string(why).c_str());
  refresh_timer_->stop();
  store_empty();
  answer_ref_t packet(new account_packet_65_t(rt_login));
  packet->result = why;
  answer(link, packet);
}

void account_adapter_t::abort_sign_in(const result_t& why) {
  store_empty();
  answer_ref_t packet(new account_packet_65_t(rt_login));
  packet->result = why;
  answer(waiting_link_, packet);
  sign_in_outstanding_ = false;
  wait_timer_->stop();
  waiting_link_.reset();
}

void account_adapter_t::sign_in_with_token(const base::auto_blob_t& token,
                                           const base::string_t& organisation, bool retry) {
  tqnet::account_login_info_t reply;
  const result_t result = connected() ? requests_->get_login_info(token, organisation, reply)
                                      : result_t::from_result_code(result_invalid_state);
  if (result == tq(tqnet_success)) {
    account::account_info_t info;
    info.state = reply.login_state;
    info.account_name = reply.account_name;
    info.first_name = reply.first_name;
    info.surname = reply.surname;
    info.detail_text = reply.detail_text;
    info.token = token;
    info.organization = organisation;
    start_refresh(reply.token_lifetime * 800u);
    store(info);
    return;
  }
  if (result == tq(tqnet_auth_required)) {
    logger_.error("The stored sign-in of user %u is no longer valid", user_);
    store_empty();
    auto cache = find_account_info_cache(user_);
    if (!cache) cache = find_account_info_cache(0xffffffffu);
    if (cache) {
      try {
        account::auth_methods_t methods;
        for (std::uint8_t method : reply.auth_methods)
          methods.push_back(account::account_auth_method_from_byte(method));
        cache->set_auth_methods(methods);
        cache->set_oauth_providers(reply.providers);
      } catch (const quiver::except_t& e) {
        logger_.warning("The sign-in methods were not stored: %s", quiver::result_name(e.code()));
      }
    }
    return;
  }
  if (result == tq(tqnet_auth_denied)) {
    logger_.error("The token of user %u was refused", user_);
    store_empty();
    return;
  }
  if (retry) {
    logger_.warning("Signing in with the token failed (%s); refreshing it",
                    result_to_string(result).c_str());
    refresh_token();
  } else {
    logger_.warning("Signing in with the new token failed (%s); again later",
                    result_to_string(result).c_str());
    start_refresh(options_.retry_ms);
  }
}

void account_adapter_t::refresh_token() {
  base::auto_blob_t token;
  std::uint32_t lifetime = 0;
  const result_t result = connected() ? requests_->refresh_token(token, lifetime)
                                      : result_t::from_result_code(result_invalid_state);
  if (result == tq(tqnet_success)) {
    account::account_info_t info = current();
    info.token = token;
    store(info);
    sign_in_with_token(token, info.organization, false);
    return;
  }
  if (result == tq(tqnet_auth_denied)) {
    logger_.error("The token refresh of user %u was refused; signed out", user_);
    refresh_timer_->stop();
    store_empty();
    return;
  }
  logger_.warning("The token refresh of user %u failed (%s); again later", user_,
                  result_to_string(result).c_str());
  start_refresh(options_.retry_ms);
}

void account_adapter_t::set_otp_flag(bool on) {
  account::account_info_t info = current();
  info.flags = on ? (info.flags | 2u) : (info.flags & ~std::uint64_t{2});
  store(info);
}

void account_adapter_t::store_empty() { store(account::account_info_t()); }

void account_adapter_t::store(const account::account_info_t& info) { records_.store(user_, info); }

account::account_info_t account_adapter_t::current() {
  account::account_info_t info;
  if (!records_.read(user_, info)) info = account::account_info_t();
  return info;
}

void account_adapter_t::start_refresh(std::uint32_t delay_ms) {
  last_refresh_delay_ms_ = delay_ms;
  refresh_timer_->start(delay_ms);
}

void account_adapter_t::add_pending(std::uint32_t id, forward_ipc_req_msg_t& forward) {
  for (const pending_request_t& entry : pending_) {
    if (entry.id == id) return;
  }
  pending_.push_back({id, base::auto_acquire_t<forward_ipc_req_msg_t>(&forward)});
}

bool account_adapter_t::take_pending(std::uint32_t id, pending_request_t& out) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id != id) continue;
    out = *it;
    pending_.erase(it);
    return true;
  }
  return false;
}

account_adapter_t::answer_ref_t account_adapter_t::reply_to(
    const account_request_packet_t& request) const {
  answer_ref_t packet(new account_packet_65_t(request.kind));
  packet->value = request.value;
  return packet;
}

void account_adapter_t::answer(const fiber::fiber_ref_t& link, const answer_ref_t& packet) {
  if (!link || !packet) return;
  logger_.debug("Answer %s to user %u: %s", account_request_type_name(packet->kind), user_,
                result_to_string(packet->result).c_str());
  fiber::post(link.get(),
              fiber::msg_ref_t(new account_answer_msg_t(tqnet::packet_ref_t(packet.get()))));
}

}  // namespace app
