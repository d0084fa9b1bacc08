#include "config/network/connection_trace.h"
#include "config/store/config_item.h"
#include "config/store/config_location.h"
#include "config/store/config_map_item.h"
#include "config/store/config_provider.h"
#include "filetransfer/file_manager_switch.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/records/session_type.h"
#include "protocol/session/field_helpers.h"
#include "protocol/session/setup_packets.h"
#include "service/core/service_core.h"
#include "service/host/host_services.h"
#include "service/host/incoming_decision.h"
#include "service/host/local_capabilities.h"
#include "service/host/session_host.h"
#include "service/host/session_steps.h"
#include "service/security/permission_profiles.h"
#include "service/security/two_factor.h"

namespace app {

namespace {

constexpr std::uint32_t queue_session = 3;
using incoming_notice_packet_t = empty_packet_t<0x1800>;

bool setting_true(config::config_provider_t* provider, const char* key, bool missing) {
  return config::read_bool_setting(provider, key, missing);
}

}  // namespace

std::uint32_t session_host_t::choose_session_user() {
  std::uint32_t uid = 0;
  if (!services_.has_user_session_source()) {
    uid = console_uid_;
    log_.info("The session runs for the console user %u", uid);
  } else if (services_.session_user(uid)) {
    log_.info("The session runs for user %u (console user %u)", uid, console_uid_);
  } else {
    uid = console_uid_;
    log_.warning("No user for the session is known; the console user %u is taken", uid);
  }
  return uid;
}

void session_host_t::build_local_identity(std::uint32_t uid) {
  config::config_provider_t* provider = services_.provider();
  std::uint32_t id = 0;
  config_read_uint32(provider, "tq.tqnet.id", id);
  base::string_t alias;
  if (provider != nullptr) provider->get_or_clear("tq.tqnet.alias", alias);
  local_identity_ = user_identity_t();
  local_identity_.client_id = id;
  if (!alias.empty()) {
    local_identity_.alias = alias;
  } else if (id != 0) {
    local_identity_.alias = base::string_t::format("%u", id);
  }
  local_identity_.display_name = services_.user_name_of(uid);
  user_identity_t reported;
  if (services_.user_identity(uid, reported)) {
    local_identity_.picture = reported.picture;
    if (!reported.display_name.empty()) local_identity_.display_name = reported.display_name;
  }
}

bool session_host_t::volatile_token_stored() const {
  if ((peer_capabilities_.bits & capability_volatile_token) == 0 || peer_ == nullptr) return false;
  const base::auto_blob_t& blob = peer_->peer_info().fingerprint;
  if (!blob.is_valid() || blob.size() == 0) return false;
  config::config_map_item_t tokens(services_.provider(), config::config_location_service,
                                   "tq.tqnet.accept_volatile_tokens", {}, false);
  base::string_t value;
  return tokens.get(blob.to_hex(), value) && !value.empty();
}

void session_host_t::vouch_peer_identity() {
  // Only the relay's (or the pinned certificate's) word is verified; what
  // the peer asserts is shown, never trusted.
  peer_identity_.flags = 0;
  const tqnet::peer_info_t& vouched = peer_->peer_info();
  if (vouched.client_id != 0) {
    peer_identity_.flags = user_identity_t::flag_verified;
    peer_identity_.client_id = vouched.client_id;
    peer_identity_.alias =
        vouched.alias.empty() ? base::string_t::format("%u", vouched.client_id) : vouched.alias;
  }
}

void session_host_t::send_hello() {
  peer_->push(base::auto_acquire_t<tqnet::packet_t>(new session_reply_packet_t(
                  peer_version_, local_identity_, local_capabilities_, process_text_map_, 0)),
              queue_session);
}

std::uint32_t session_host_t::run_incoming(const incoming_request_t& request, std::uint32_t& uid) {
  bind(session_kind_incoming, request.peer, request.process);
  config::config_provider_t* provider = services_.provider();

  peer_version_ = request.peer_version;
  peer_capabilities_ = request.peer_capabilities;
  peer_identity_ = request.peer_identity;
  vouch_peer_identity();
  register_packet_types(true);

  // Tell the user's control process that somebody asks.
  std::uint32_t notice_uid = console_uid_;
  services_.session_user(notice_uid);
  services_.send_to_processes(control_role, notice_uid,
                              base::auto_acquire_t<tqnet::packet_t>(new incoming_notice_packet_t()),
                              false);

  uid = choose_session_user();
  session_uid_ = static_cast<std::int32_t>(uid);
  services_.session_user_chosen(uid, session_id());
  build_local_identity(uid);

  end_reason_ = result_t::from_result_code(result_success);
  std::uint32_t outcome = auth_ended;
  permission_profiles_t profiles(provider);

  incoming_facts_t facts;
  facts.access = read_interactive_access(provider, log_);
  facts.any_password = profiles.has_any_password();
  facts.frontend_alive = services_.process_alive(frontend_role, uid);
  facts.peer_version = peer_version_;
  facts.two_factor_unusable = is_two_factor_enabled(provider) &&
                              (peer_capabilities_.bits & capability_two_factor_auth) == 0;
  facts.file_manager_allowed = file_manager_switch_on(provider, false);
  facts.session_type = session_type_;
  facts.admitted_support = is_support_request() && request.admitted_support;
  facts.permitted_support = facts.admitted_support && request.permitted_support;
  facts.volatile_token = volatile_token_stored();
  const incoming_decision_t decision = decide_incoming(facts);
  log_.info("Request of %s (%s, %s): offered methods 0x%x", peer_identity_.alias.c_str(),
            (peer_identity_.flags & user_identity_t::flag_verified) ? "verified" : "unverified",
            session_type_text(session_type_).c_str(), decision.offered);

  bool process_runs = false;
  switch (decision.path) {
    case incoming_path_t::interactive: {
      if (!steps_.new_session_process(*this, false)) {
        log_.error("No session process could be started for the console user's answer");
        break;
      }
      process_runs = true;
      send_hello();
      bool elevation = false;
      outcome = steps_.authenticate(*this, decision.offered, false, facts.two_factor_unusable,
                                    &elevation);
      break;
    }
    case incoming_path_t::permitted:
      log_.info("Support request %s is permitted for %u: accepted without asking",
                request_id_.c_str(), verified_peer_id());
      send_hello();
      // The requester's press on the permit was the acceptance: the peer
      // hears it as any acceptance, and the session process gets its
      // credential (without one it refuses to start).
      peer_->push(base::auto_acquire_t<tqnet::packet_t>(new session_packet_05_t()), queue_session);
      credential_ = session_credential_t::accepted_by_user(base::string_t());
      outcome = auth_accepted_by_user;
      break;
    case incoming_path_t::password:
      send_hello();
      outcome =
          steps_.authenticate(*this, decision.offered, false, facts.two_factor_unusable, nullptr);
      break;
    case incoming_path_t::volatile_token:
      log_.info("The peer may use its volatile token");
      send_hello();
      outcome =
          steps_.authenticate(*this, decision.offered, true, facts.two_factor_unusable, nullptr);
      break;
    case incoming_path_t::refused:
      log_.info("Request refused: %s", result_to_string(decision.refusal).c_str());
      end_reason_ = decision.refusal;
      outcome = decision.outcome;
      break;
  }

  peer_->send_control(is_accepted_outcome(outcome) ? 1 : 0, outcome);
  control_sent_ = true;
  // A dialogue that ended the session told the peer already.
  if (!result_is_success(end_reason_) && !end_sent_) {
    peer_->push(base::auto_acquire_t<tqnet::packet_t>(new session_packet_02_b_t(end_reason_)),
                queue_session);
    end_sent_ = true;
  }
  if (is_accepted_outcome(outcome)) start_accepted_session(outcome, process_runs);
  return outcome;
}

void session_host_t::start_accepted_session(std::uint32_t outcome, bool process_runs) {
  // The session user's account token goes to the relay (a control packet
  // of the virtual connection, which the peer never sees).
  if (session_uid_ >= 0) {
    send_account_token(services_.account_token(static_cast<std::uint32_t>(session_uid_)), false);
  }
  if (!process_runs && !steps_.new_session_process(*this, false)) {
    log_.error("No session process could be started for the accepted session");
    return;
  }
  log_.info("Accepted; waiting for the session process");
  session_timer_.start(session_timer_ms);
  const std::uint8_t logon_kind = logon_kind_of(outcome);
  if (setting_true(services_.provider(), "tq.features.trace.connection", true)) {
    const bool system_dir = services_.is_system_wide();
    connection_trace::append(system_dir, peer_identity_.alias,
                             static_cast<std::int32_t>(verified_peer_id()), logon_kind, true);
  }
  to_process(session_credential_packet_t(logon_kind, session_type_, credential_, switched_in_));
  steps_.run_session(*this);
}

}  // namespace app
