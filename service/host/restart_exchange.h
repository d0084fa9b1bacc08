#pragma once
// A remote restart during a running session, both sides: the controlling
// side passes its frontend's requests to the peer and maps the answers; the
// controlled side issues a volatile token for the logon after the restart
// and restarts the machine through the service. Runs on the host's fiber,
// called by the session loop for the frontend's 0x1e and the peer's 0x1f.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"

namespace app {

// What the exchange asks of its session host and the service around it.
class i_restart_env_t {
 public:
  virtual ~i_restart_env_t() = default;
  // Peer queue 3.
  virtual void send_peer(const session_packet_1f_t& packet) = 0;
  virtual void send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) = 0;
  // The relay's fingerprint of the peer connection; invalid or empty when
  // the connection has none.
  virtual base::auto_blob_t peer_identity_blob() = 0;
  virtual std::uint64_t peer_capability_bits() = 0;
  virtual bool two_factor_applies_to_volatile_tokens() = 0;
  // The session's permissions allow input and restart.
  virtual bool restart_allowed() = 0;
  // Null when the session process reported none.
  virtual const session_permissions_packet_t* requested_permissions() = 0;
  virtual void consume_volatile_token(const base::auto_blob_t& peer_blob) = 0;
  // Ends towards the peer, then flushes the peer link.
  virtual void end_session(const result_t& reason) = 0;

  // The service.
  virtual bool is_system_wide() = 0;
  virtual bool safe_restart_allowed() = 0;
  virtual void note_restart_pending() = 0;
  virtual void suspend_connections() = 0;
  // Through PAM; the password is wiped by the caller after the call.
  virtual bool check_local_account(const base::string_t& account,
                                   const base::string_t& password) = 0;
  // Through the system's session manager, never a shell.
  virtual bool restart_computer(const base::string_t& account, const base::string_t& password) = 0;
};

class restart_exchange_t {
 public:
  enum peer_kind_t : std::uint32_t {
    peer_token_request = 1,
    peer_restart_normal = 2,
    peer_restart_safe = 3,
    peer_unused = 4,
    peer_token = 5,
    peer_accepted = 6,
    peer_refused_not_allowed = 7,
    peer_refused_failed = 8,
    peer_refused_identity = 9,
    peer_notice = 10,
    peer_restart_credentials = 11,
    peer_refused_credentials = 12,
  };
  enum frontend_kind_t : std::uint32_t {
    frontend_offer = 0,
    frontend_restart_normal = 1,
    frontend_restart_safe = 2,
    frontend_notice = 3,
    frontend_restart_credentials = 4,
  };
  // Results for the frontend's 0x14.
  enum : std::uint8_t {
    result_accepted = 10,
    result_refused = 11,
    result_refused_plain = 12,
    result_refused_other = 13,
    result_wrong_credentials = 17,
  };
  static constexpr std::uint32_t max_credential_attempts = 3;
  static constexpr std::uint32_t token_bytes = 16;

  restart_exchange_t(i_restart_env_t& env, config::config_provider_t* settings);

  // The controlling side's frontend.
  void on_frontend_request(session_packet_1e_t& packet);
  // Requests and answers of the peer.
  void on_peer_packet(session_packet_1f_t& packet);

  // The frontend's result for a refusal of `kind` with `value`.
  static std::uint8_t refusal_result(std::uint32_t kind, std::uint32_t value);

  void set_sides_switched(bool switched) { sides_switched_ = switched; }
  bool restart_offered() const { return restart_offered_; }
  bool volatile_token_issued() const { return volatile_token_issued_; }
  std::uint32_t credential_attempts() const { return credential_attempts_; }

 private:
  void on_answer(const session_packet_1f_t& packet);
  void on_token_request();
  void on_restart_request(session_packet_1f_t& packet);
  void restart_now();
  void refuse_restart(std::uint32_t kind);
  bool accepting() const;
  void reply(std::uint32_t kind, std::uint32_t value = 0,
             const base::auto_blob_t& token = base::auto_blob_t());
  bool store_token(const base::auto_blob_t& peer_blob, const base::auto_blob_t& token);

  base::logger_t logger_;
  i_restart_env_t& env_;
  config::config_provider_t* settings_;
  bool sides_switched_ = false;
  bool restart_offered_ = false;
  bool volatile_token_issued_ = false;
  std::uint32_t credential_attempts_ = 0;
};

}  // namespace app
