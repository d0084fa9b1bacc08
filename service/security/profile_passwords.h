#pragma once
// Profile passwords: a password is kept as SHA-256 over its bytes, one zero
// byte and a 16-byte random salt, both stored as lower-case hex. The
// digest is what peers prove knowledge of, so it is a secret like the
// password: never logged, compared in constant time, kept only in the
// owner-only settings files.

#include <utility>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace app {

class common_passwords_t;

// (hash, salt) with a new salt; throws base::exception_t when the random
// generator fails.
std::pair<base::auto_blob_t, base::auto_blob_t> make_password_hash(const base::string_t& password);
// The same as hex texts.
std::pair<base::string_t, base::string_t> hash_password(const base::string_t& password);
// SHA-256(password, 0x00, salt); a salt without bytes adds nothing.
base::auto_blob_t password_digest(const base::string_t& password, const base::auto_blob_t& salt);
// Equal sizes and bytes, compared in constant time; buffers without bytes
// never match.
bool digests_equal(const base::auto_blob_t& a, const base::auto_blob_t& b);

// Whether a profile's hash or salt comes from a forced layer.
bool has_forced_profile_password(config::config_provider_t& store);

// A new "tq.tqnet.token_salt" in "service.conf".
void reset_token_salt(config::config_provider_t& store);

// Entropy in bits per byte times the mean step between neighbouring bytes
// (taken as signed), the measure of how varied a password is.
double password_rating(const base::string_t& password);
// True for a password long and varied enough that is not in `common`;
// `score` gets the rating of a strong password and 0 for a weak one.
bool check_password_strength(const base::string_t& password, const common_passwords_t& common,
                             double* score = nullptr);

}  // namespace app
