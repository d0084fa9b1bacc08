#include "session/incoming/session_start.h"

namespace app {
namespace {

constexpr std::uint32_t recording_flag = 0x100;

}  // namespace

session_start_t::session_start_t(i_session_start_env_t& env, i_idle_timer_t& deferral_timer)
    : logger_("session_start"), env_(env), timer_(deferral_timer) {}

bool session_start_t::deferred() {
  std::lock_guard<std::mutex> guard(timer_mutex_);
  return start_deferred_;
}

bool session_start_t::apply_credential(const session_credential_t& credential) {
  permission_profile_t profile;
  switch (credential.kind()) {
    case session_credential_t::kind_accepted_by_user:
      break;
    case session_credential_t::kind_named_profile:
      if (credential.profile_name().empty()) {
        logger_.error("The decision names no profile");
        env_.end_session(result_t::from_tqnet_code(tqnet_internal_error));
        return false;
      }
      if (env_.load_profile(credential.profile_name(), profile)) {
        env_.apply_profile(profile);
      } else {
        logger_.warning("No profile \"%s\"", credential.profile_name().c_str());
      }
      break;
    case session_credential_t::kind_whole_profile:
      env_.apply_profile(credential.profile());
      break;
    case session_credential_t::kind_invitation:
      if (env_.invitation_profile(credential.token(), profile)) env_.apply_profile(profile);
      break;
    default:
      logger_.error("Unknown credential kind %u", credential.kind());
      env_.end_session(result_t::from_tqnet_code(tqnet_internal_error));
      return false;
  }
  env_.remember_for_peer();
  return true;
}

void session_start_t::on_decision(std::uint8_t logon_kind, std::uint32_t session_type,
                                  const session_credential_t& credential, bool switched_in) {
  if (env_.state() != session_waiting) return;
  if (logon_kind == logon_token || logon_kind == logon_password ||
      logon_kind == logon_user_switch || logon_kind == logon_restored) {
    scam_flagged_ = false;
  }
  credential_ = credential;
  if (logon_kind != logon_restored || (env_.flags() & recording_flag) != 0) {
    // An ended session still takes the decision to its end.
    apply_credential(credential);
  } else {
    start_confirmed_ = true;
  }
  env_.decision_taken(logon_kind, switched_in);
  env_.set_flags(session_type);
  env_.post_build();
}

void session_start_t::build_components() {
  if (env_.state() != session_waiting) return;
  const std::uint32_t flags = env_.flags();
  logger_.info("Building the components for flags 0x%x", flags);
  env_.build(flags);
  env_.set_state(session_built);
  if ((flags & recording_flag) != 0) {
    start();
    return;
  }
  const std::int32_t answer = env_.start_answer();
  if (answer == start_now) {
    start();
  } else if (answer == start_later) {
    logger_.info("The start is deferred");
    std::lock_guard<std::mutex> guard(timer_mutex_);
    start_deferred_ = true;
    timer_.start(deferral_us);
  }
}

void session_start_t::on_deferral_expired() {
  timer_.cancel();
  {
    std::lock_guard<std::mutex> guard(timer_mutex_);
    start_deferred_ = false;
  }
  env_.post_start();
}

void session_start_t::start() {
  if (deferred()) return;
  // Only a built session starts, and only once.
  if (started_ || env_.state() != session_built) return;
  logger_.info("Starting the session");
  if (env_.has_desktop()) {
    if (env_.capture_permission_granted()) {
      env_.start_desktop();
    } else {
      logger_.error("Screen capture is not permitted");
      env_.end_session(result_t::from_desk_rt_code(desk_rt_no_capture_permissions));
    }
  }
  env_.start_rest(start_confirmed_);
  env_.set_state(session_running);
  started_ = true;
}

}  // namespace app
