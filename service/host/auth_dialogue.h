#pragma once
// The authentication dialogue of an incoming session: the console user's
// answer in the accept window, a profile password proven by challenge and
// response, a logon, volatile or invitation token, and a two-factor code on
// top of a password or token. Digests and tokens are secrets: compared in
// constant time, wiped after use, never logged.

#include <cstdint>
#include <functional>

#include "base/memory/blob.h"
#include "config/store/config_provider.h"

namespace app {

class session_host_t;
class two_factor_verifier_t;

// What the dialogue needs beyond the host.
struct auth_context_t {
  // The relay's time in milliseconds; 0 when it cannot be had (the wall
  // clock is taken then). Unset: the wall clock.
  std::function<std::uint64_t()> server_time_ms;
  // The wall clock in microseconds since 1970 (volatile-token ages).
  std::function<std::uint64_t()> now_us;
  // Test seam: the server challenge of each attempt (8 random bytes).
  std::function<base::auto_blob_t()> draw_nonce;
  // Shared by every session of the service, so a code accepted once is
  // refused in any later dialogue. Null: the codes alone decide.
  two_factor_verifier_t* verifier = nullptr;
};

// Logon kinds of the two-factor rule: 0 password, 1 logon token, 2 volatile token.
enum two_factor_logon_t : std::uint32_t {
  two_factor_password = 0,
  two_factor_logon_token = 1,
  two_factor_volatile_token = 2,
};

inline constexpr std::uint32_t auth_nonce_size = 8;
inline constexpr std::uint32_t auth_digest_size = 32;
inline constexpr std::uint32_t token_salt_size = 16;
inline constexpr std::uint32_t volatile_token_size = 16;
// A volatile token holds for less than two hours after its issue.
inline constexpr std::uint64_t volatile_token_life_us = 7200000000ull;

// SHA-256(stored hash, server nonce, peer nonce): what a peer that knows
// the password answers to a challenge.
base::auto_blob_t password_answer(const base::auto_blob_t& stored_hash,
                                  const base::auto_blob_t& server_nonce,
                                  const base::auto_blob_t& peer_nonce);
// SHA-256(hash, salt, peer identity blob, token salt).
base::auto_blob_t logon_token(const base::auto_blob_t& hash, const base::auto_blob_t& salt,
                              const base::auto_blob_t& identity,
                              const base::auto_blob_t& token_salt);
// A token whose age (now - issue, unsigned) lies in [1, life).
bool volatile_token_fresh(std::uint64_t issued_us, std::uint64_t now_us);
// The stored form of a volatile token: hex of SHA-256 of its 16 bytes (the
// token itself is never stored), then the little-endian issue time.
base::string_t volatile_token_value(const base::auto_blob_t& token, std::uint64_t issued_us);

bool two_factor_applies(config::config_provider_t* provider, std::uint32_t logon_kind);
// Sends the request and arms the host's two-factor timer when it applies.
bool request_two_factor(session_host_t& host, config::config_provider_t* provider,
                        std::uint32_t logon_kind);
// Sends the peer a logon token for this password hash and salt.
bool issue_logon_token(session_host_t& host, config::config_provider_t* provider,
                       const base::auto_blob_t& hash, const base::auto_blob_t& salt);
// Forgets the volatile token of this peer identity blob; a null provider does nothing.
void consume_volatile_token(config::config_provider_t* provider, const base::auto_blob_t& identity);

// The dialogue; gives an auth_outcome_t. `elevation` (may be null) is set
// when the console user accepted with an elevated session process.
std::uint32_t authenticate(session_host_t& host, const auth_context_t& context,
                           std::uint32_t offered_methods, bool single_attempt,
                           bool two_factor_unusable, bool* elevation);

}  // namespace app
