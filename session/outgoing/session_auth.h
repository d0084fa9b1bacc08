#pragma once
// The controlling side of the authentication dialogue: which token, which
// credential or which password answer goes to the service for each
// authentication request it relays, and what the user is asked.

#include <cstdint>
#include <functional>
#include <mutex>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/channel/packet_link.h"
#include "session/outgoing/token_store.h"

namespace app {

// What the dialogue asks of the session window.
class i_auth_prompt_t {
 public:
  virtual ~i_auth_prompt_t() = default;
  virtual void show_dialog(std::uint32_t kind, const result_t& result) = 0;
  virtual void ask_password(std::uint8_t flags, std::uint32_t value) = 0;
  virtual void ask_two_factor_code() = 0;
};

// One authentication request of the service (its packet 0x09).
struct auth_request_t {
  enum kind_t : std::uint8_t { kind_password = 0, kind_wait_accept = 1, kind_two_factor = 2 };
  std::uint8_t kind = kind_password;
  bool auto_refuse = false;
  base::auto_blob_t challenge;
  base::auto_blob_t salt_challenge;
  base::auto_blob_t salts;
  std::uint8_t dialog_flags = 0;
  std::uint32_t dialog_value = 0;
};

class session_auth_t {
 public:
  enum step_t : std::uint32_t {
    step_first = 0,
    step_token_tried = 2,
    step_user_asked = 3,
    step_token_sent = 4,
    step_two_factor = 5
  };
  enum token_kind_t : std::uint32_t { token_stored = 0, token_volatile = 1, token_credential = 2 };
  enum dialog_t : std::uint32_t { dialog_sent = 3, dialog_wait_accept = 5 };
  static constexpr std::uint32_t salt_size = 16;
  static constexpr std::uint32_t salt_challenge_size = 8;
  static constexpr std::uint32_t nonce_size = 8;

  using nonce_source_t = std::function<base::auto_blob_t()>;

  // Neither the link, the prompt nor the stores are owned.
  session_auth_t(i_packet_sink_t* service_link, i_auth_prompt_t* prompt, token_store_t* stored,
                 token_store_t* volatile_tokens);

  // Given by the caller of the session: sent once at the first request.
  void set_credential(const base::auto_blob_t& credential);
  // Answers the first password request without asking.
  void set_password(const base::string_t& password);
  void set_peer_has_volatile_tokens(bool on);
  void set_two_factor_enabled(bool on);
  // Tests draw a fixed nonce; the default is RAND_bytes.
  void set_nonce_source(nonce_source_t source) { nonce_source_ = std::move(source); }

  void on_request(const auth_request_t& request);
  void password_entered(const base::string_t& password, std::uint32_t value);
  void two_factor_code_entered(const base::string_t& code);

  // A token issued by the peer: kind 0 a logon token, kind 1 a one-time
  // token for the reconnection of a pending restart.
  void on_token_issued(std::uint32_t kind, const base::auto_blob_t& key,
                       const base::auto_blob_t& token);

  // Restart bookkeeping of the one-time token.
  void set_restart_pending(std::uint32_t kind, const base::string_t& user = {},
                           const base::string_t& password = {});
  std::uint32_t restart_pending() const;
  base::string_t pending_volatile_key() const;
  // Forgets the pending one-time token; removes it from its store when asked.
  void drop_pending_volatile(bool remove_from_store);

  std::uint32_t step() const;

 private:
  void ask_user_locked(const auth_request_t& request, std::unique_lock<std::mutex>& lock);
  void send_token(std::uint32_t kind, const base::auto_blob_t& token);
  void send_password_answer_locked(const base::string_t& password, std::uint32_t value);

  base::logger_t logger_;
  i_packet_sink_t* service_link_;
  i_auth_prompt_t* prompt_;
  token_store_t* stored_;
  token_store_t* volatile_;
  nonce_source_t nonce_source_;

  mutable std::mutex lock_;
  std::uint32_t step_ = step_first;
  base::auto_blob_t credential_;
  base::string_t password_;
  bool has_password_ = false;
  bool peer_volatile_ = false;
  bool two_factor_ = false;
  base::auto_blob_t salt_challenge_;
  base::auto_blob_t salts_;
  std::uint32_t restart_pending_ = 0;
  base::string_t restart_user_;
  base::string_t restart_password_;
  base::string_t pending_volatile_key_;
};

// The digests of a password answer: for each 16-byte salt,
// SHA-256(SHA-256(password bytes + salt) + salt challenge + nonce). The
// password bytes are its UTF-8 text and its terminating zero.
base::auto_blob_t password_digests(const base::string_t& password, const base::auto_blob_t& salts,
                                   const base::auto_blob_t& salt_challenge,
                                   const base::auto_blob_t& nonce);

}  // namespace app
