#include "service/security/two_factor.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <mutex>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/logging/logger.h"
#include "base/strings/text_number.h"
#include "config/store/config_location.h"
#include "config/store/file_layer.h"

namespace app {

namespace {

const char k_feature_key[] = "tq.features.two_factor_auth";
const char k_key_key[] = "tq.tqnet.two_factor_key";
const char k_older_key[] = "tq.tqnet.two_factor_auth_key";

base::logger_t& logger() {
  static base::logger_t instance("two_factor");
  return instance;
}

// The feature setting; missing or unreadable is logged and counts as off.
bool feature_on(config::config_provider_t& store) {
  base::string_t text;
  bool on = false;
  if (!store.get(k_feature_key, text) || !base::try_string_to_bool(text, on)) {
    logger().error("The two-factor feature setting is missing or not a boolean");
    return false;
  }
  return on;
}

// The key lives with the private key: among the secrets of the service
// settings file, read from the file when needed and never kept in the
// store, so no listing of the settings shows it.
config::config_file_layer_t* service_file(config::config_provider_t& store) {
  return dynamic_cast<config::config_file_layer_t*>(
      store.find_layer(config::config_location_service));
}

// The stored key's text; false when the file has none or is not ours.
bool read_key_text(config::config_provider_t& store, base::string_t& text) {
  config::config_file_layer_t* file = service_file(store);
  return file != nullptr &&
         file->read_secret(k_key_key, text, static_cast<std::uint32_t>(::geteuid()));
}

bool write_key(config::config_provider_t& store, const base::auto_blob_t& key) {
  config::config_file_layer_t* file = service_file(store);
  base::string_t text = key.size() != 0 ? key.to_hex() : base::string_t();
  const bool written = file != nullptr && file->write_secret(k_key_key, text);
  text.wipe();
  return written;
}

struct step_code_t {
  uint64_t step = 0;
  base::string_t code;
};

// RFC 4226 dynamic truncation of HMAC-SHA-1 over the big-endian counter.
bool code_of_step(const base::auto_blob_t& key, uint64_t step, base::string_t& code) {
  uint8_t counter[8];
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<uint8_t>(step);
    step >>= 8;
  }
  const base::auto_blob_t mac = base::hmac_sha1(key, base::auto_blob_t(counter, sizeof counter));
  if (!mac.is_valid() || mac.size() != 20) return false;
  const uint8_t* m = mac.data();
  const uint32_t offset = m[19] & 0x0f;
  const uint32_t value = ((uint32_t{m[offset]} & 0x7f) << 24) | (uint32_t{m[offset + 1]} << 16) |
                         (uint32_t{m[offset + 2]} << 8) | m[offset + 3];
  code = base::string_t::format("%06u", value % 1000000u);
  return true;
}

// The steps around the time, oldest first.
std::vector<step_code_t> step_codes(const base::auto_blob_t& key, uint64_t time_us) {
  std::vector<step_code_t> codes;
  if (key.size() == 0 || time_us == 0) return codes;
  const bool has_previous = time_us >= two_factor_step_us;
  const bool has_next = time_us <= UINT64_MAX - two_factor_step_us;
  for (int offset = -1; offset <= 1; ++offset) {
    if ((offset < 0 && !has_previous) || (offset > 0 && !has_next)) continue;
    // (time + offset) / step, without wrapping below zero or past the top.
    const uint64_t shifted = offset < 0   ? time_us - two_factor_step_us
                             : offset > 0 ? time_us + two_factor_step_us
                                          : time_us;
    step_code_t entry;
    entry.step = shifted / two_factor_step_us;
    if (!code_of_step(key, entry.step, entry.code)) {
      logger().error("A two-factor code could not be computed");
      return {};
    }
    codes.push_back(entry);
  }
  return codes;
}

bool same_code(const base::string_t& a, const base::string_t& b) {
  return a.length() == b.length() && a.length() != 0 &&
         CRYPTO_memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}

}  // namespace

base::auto_blob_t new_two_factor_key() { return base::random_blob(two_factor_key_size); }

two_factor_codes_t two_factor_codes(const base::auto_blob_t& key, uint64_t time_us) {
  two_factor_codes_t codes;
  for (step_code_t& entry : step_codes(key, time_us)) codes.push_back(entry.code);
  return codes;
}

base::auto_blob_t read_two_factor_key(config::config_provider_t* store) {
  if (store == nullptr) {
    logger().error("No settings to read the two-factor key from");
    return base::auto_blob_t();
  }
  if (!feature_on(*store)) return base::auto_blob_t();
  base::string_t text;
  base::auto_blob_t key;
  if (read_key_text(*store, text)) key = base::auto_blob_t::from_hex(text);
  text.wipe();
  if (key.size() == two_factor_key_size) return key;
  if (key.size() == 0) {
    logger().error("No two-factor key is stored");
  } else {
    logger().error("The stored two-factor key has %u bytes, not %u", key.size(),
                   two_factor_key_size);
    key.wipe();
  }
  return base::auto_blob_t();
}

two_factor_codes_t current_two_factor_codes(config::config_provider_t* store, uint64_t time_us) {
  base::auto_blob_t key = read_two_factor_key(store);
  if (key.size() != two_factor_key_size) return {};
  two_factor_codes_t codes = two_factor_codes(key, time_us);
  key.wipe();
  return codes;
}

bool is_two_factor_enabled(config::config_provider_t* store) {
  if (store == nullptr || !feature_on(*store)) return false;
  base::string_t text;
  if (!read_key_text(*store, text)) return false;
  const bool stored = !text.empty();
  text.wipe();
  return stored;
}

bool set_two_factor_key(config::config_provider_t* store, const base::auto_blob_t& key) {
  if (store == nullptr) {
    logger().error("No settings to store the two-factor key in");
    return false;
  }
  if (!feature_on(*store)) {
    logger().error("Two-factor authentication is not available");
    return false;
  }
  if (key.size() == 0) {
    if (!write_key(*store, key)) {
      logger().error("The two-factor key could not be removed");
      return false;
    }
    logger().info("Two-factor authentication switched off");
    return true;
  }
  if (key.size() != two_factor_key_size) {
    logger().error("A two-factor key of %u bytes was refused", key.size());
    return false;
  }
  if (!write_key(*store, key)) {
    logger().error("The two-factor key could not be stored");
    return false;
  }
  logger().info("A two-factor key was stored");
  return true;
}

void migrate_two_factor_key(config::config_provider_t* store) {
  if (store == nullptr) return;
  base::string_t text;
  if (!store->get(k_older_key, text) || text.empty()) return;
  base::auto_blob_t key =
      base::auto_blob_t::from_base32(base::auto_blob_t(text.c_str(), text.length()));
  if (key.size() != two_factor_key_size) {
    logger().error("The older two-factor key does not hold %u bytes; it is kept",
                   two_factor_key_size);
    key.wipe();
    return;
  }
  const bool written = write_key(*store, key);
  key.wipe();
  if (!written) {
    logger().error("The older two-factor key could not be carried over; it is kept");
    return;
  }
  store->remove(k_older_key);
  logger().info("The older two-factor key was carried into its new setting");
}

bool two_factor_verifier_t::accept(const base::auto_blob_t& key, const base::string_t& code,
                                   uint64_t time_us) {
  if (key.size() == 0) return false;
  const std::vector<step_code_t> codes = step_codes(key, time_us);
  const step_code_t* match = nullptr;
  for (const step_code_t& entry : codes) {
    if (same_code(entry.code, code)) match = &entry;
  }
  if (match == nullptr) return false;
  const base::auto_blob_t digest = base::sha256(key);
  const std::string id(reinterpret_cast<const char*>(digest.data()), digest.size());
  std::lock_guard<base::mutex_t> guard(mutex_);
  auto known = last_step_.find(id);
  if (known != last_step_.end() && match->step <= known->second) {
    logger().warning("A two-factor code was offered again and refused");
    return false;
  }
  if (known == last_step_.end() && last_step_.size() >= k_max_keys) last_step_.clear();
  last_step_[id] = match->step;
  return true;
}

bool two_factor_verifier_t::accept(config::config_provider_t* store, const base::string_t& code,
                                   uint64_t time_us) {
  base::auto_blob_t key = read_two_factor_key(store);
  const bool accepted = key.size() == two_factor_key_size && accept(key, code, time_us);
  key.wipe();
  return accepted;
}

}  // namespace app
