#pragma once
// The start of an incoming session: the service's decision (profile by
// credential kind), the building of its components, the application's
// start answer with its 4 s deferral, and the start itself with the
// screen-capture check. The session object supplies what each step
// touches through i_session_start_env_t. Runs on the control thread; the
// deferral's expiry may come from a worker.

#include <cstdint>
#include <mutex>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "protocol/records/permission_profile.h"
#include "protocol/records/session_credential.h"
#include "session/incoming/idle_disconnect.h"

namespace app {

// Logon kinds of the decision.
enum : std::uint8_t {
  logon_token = 0,
  logon_password = 1,
  logon_user = 2,
  logon_user_switch = 3,
  logon_restored = 4,
  logon_two_factor = 5,
};

// Session states.
enum : std::uint32_t {
  session_running = 2,
  session_waiting = 3,
  session_built = 4,
  session_ended = 6,
};

// The application's answer to the start question.
enum : std::int32_t { start_now = 0, start_later = 1 };

class i_session_start_env_t {
 public:
  virtual ~i_session_start_env_t() = default;
  virtual std::uint32_t state() = 0;
  virtual void set_state(std::uint32_t state) = 0;
  virtual std::uint32_t flags() = 0;
  virtual void set_flags(std::uint32_t flags) = 0;
  virtual void end_session(const result_t& result) = 0;

  // The decision. A named profile (the previous-session name included);
  // false when there is none.
  virtual bool load_profile(const base::string_t& name, permission_profile_t& out) = 0;
  virtual bool invitation_profile(const base::auto_blob_t& token, permission_profile_t& out) = 0;
  // Every permission of the profile applied.
  virtual void apply_profile(const permission_profile_t& profile) = 0;
  virtual void remember_for_peer() = 0;
  // The acceptor, the saved-profile mark, the idle deadline.
  virtual void decision_taken(std::uint8_t logon_kind, bool switched_in) = 0;
  // Posts build_components or start to the control thread.
  virtual void post_build() = 0;
  virtual void post_start() = 0;

  // Desktop (0x1) and input (0x20) components by the flags.
  virtual void build(std::uint32_t flags) = 0;
  virtual std::int32_t start_answer() = 0;
  virtual bool has_desktop() = 0;
  virtual bool capture_permission_granted() = 0;
  virtual void start_desktop() = 0;
  // Every start step after the desktop's; stream_allowed when the decision
  // restored the session.
  virtual void start_rest(bool stream_allowed) = 0;
};

class session_start_t {
 public:
  static constexpr std::uint64_t deferral_us = 4'000'000;

  session_start_t(i_session_start_env_t& env, i_idle_timer_t& deferral_timer);

  void on_decision(std::uint8_t logon_kind, std::uint32_t session_type,
                   const session_credential_t& credential, bool switched_in);
  void build_components();
  void on_deferral_expired();
  void start();

  bool scam_flagged() const { return scam_flagged_; }
  void set_scam_flagged(bool flagged) { scam_flagged_ = flagged; }
  bool start_confirmed() const { return start_confirmed_; }
  bool started() const { return started_; }
  bool deferred();
  const session_credential_t& credential() const { return credential_; }

 private:
  // False when the session was ended for the credential.
  bool apply_credential(const session_credential_t& credential);

  base::logger_t logger_;
  i_session_start_env_t& env_;
  i_idle_timer_t& timer_;
  bool scam_flagged_ = false;
  bool start_confirmed_ = false;
  bool started_ = false;
  session_credential_t credential_;
  std::mutex timer_mutex_;
  bool start_deferred_ = false;  // under timer_mutex_
};

}  // namespace app
