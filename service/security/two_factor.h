#pragma once
// Two-factor codes for unattended access: time-based one-time passwords
// (HMAC-SHA-1, 30-second steps, six digits) from a 15-byte secret key kept
// as hex in "tq.tqnet.two_factor_key" of "service.conf". Times are
// microseconds since the Unix epoch. The key is never logged.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "config/store/config_provider.h"

namespace app {

using two_factor_codes_t = std::vector<base::string_t>;

inline constexpr uint32_t two_factor_key_size = 15;
inline constexpr uint64_t two_factor_step_us = 30000000;

// 15 random bytes; throws base::exception_t when the generator fails.
base::auto_blob_t new_two_factor_key();
// The codes of the previous, current and next step ("%06d"); empty for a
// key without bytes, a time of 0 or a failed digest. Below 30 s there is
// no previous step, and past the end of time no next one.
two_factor_codes_t two_factor_codes(const base::auto_blob_t& key, uint64_t time_us);
// The codes of the stored key; empty without a valid one.
two_factor_codes_t current_two_factor_codes(config::config_provider_t* store, uint64_t time_us);
// The stored key while the feature is on and it has 15 bytes; else none.
base::auto_blob_t read_two_factor_key(config::config_provider_t* store);
bool is_two_factor_enabled(config::config_provider_t* store);
// Stores a 15-byte key, or removes the key for one without bytes; false
// without a store, while the feature is off, or for another length.
bool set_two_factor_key(config::config_provider_t* store, const base::auto_blob_t& key);
// Turns a 15-byte key in the older base32 setting into the hex setting.
void migrate_two_factor_key(config::config_provider_t* store);

// Accepts each code once: a step at or before the last one accepted for
// the same key is refused, so a code seen by someone else cannot be
// replayed within its validity window. Safe from any thread.
class two_factor_verifier_t {
 public:
  bool accept(const base::auto_blob_t& key, const base::string_t& code, uint64_t time_us);
  // The stored key's codes.
  bool accept(config::config_provider_t* store, const base::string_t& code, uint64_t time_us);

 private:
  static constexpr size_t k_max_keys = 64;

  base::mutex_t mutex_;
  // SHA-256 of the key to the last step accepted with it.
  std::map<std::string, uint64_t> last_step_;
};

}  // namespace app
