#include "service/security/profile_passwords.h"

#include <openssl/crypto.h>

#include <mutex>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/logging/logger.h"
#include "base/memory/memory.h"
#include "config/store/config_location.h"
#include "service/security/permission_profiles.h"
#include "service/security/permission_profiles_settings.h"
#include "service/security/profile_keys.h"

namespace app {

namespace keys = profile_keys;

namespace {

constexpr uint32_t k_salt_size = 16;

}  // namespace

base::auto_blob_t password_digest(const base::string_t& password, const base::auto_blob_t& salt) {
  const uint32_t size = password.length() + 1 + salt.size();
  base::auto_blob_t message(size);
  password.copy_to(reinterpret_cast<char*>(message.data()));
  message.data()[password.length()] = 0;
  if (salt.size() > 0) salt.copy_to(message.data() + password.length() + 1);
  base::auto_blob_t digest = base::sha256(message);
  message.wipe();
  return digest;
}

std::pair<base::auto_blob_t, base::auto_blob_t> make_password_hash(const base::string_t& password) {
  base::auto_blob_t salt = base::random_blob(k_salt_size);
  base::auto_blob_t digest = password_digest(password, salt);
  if (!digest.is_valid()) throw base::exception_t("The password digest could not be computed.");
  return {digest, salt};
}

std::pair<base::string_t, base::string_t> hash_password(const base::string_t& password) {
  auto [digest, salt] = make_password_hash(password);
  std::pair<base::string_t, base::string_t> texts{digest.to_hex(), salt.to_hex()};
  digest.wipe();
  return texts;
}

bool digests_equal(const base::auto_blob_t& a, const base::auto_blob_t& b) {
  if (a.size() == 0 || a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool has_forced_profile_password(config::config_provider_t& store) {
  permission_profiles_t profiles(&store);
  return profiles.has_forced_password();
}

void reset_token_salt(config::config_provider_t& store) {
  static base::logger_t logger("token_salt");
  store.set(config::config_location_service, "tq.tqnet.token_salt",
            base::random_blob(k_salt_size).to_hex());
  logger.info("A new logon-token salt was stored");
}

bool permission_profiles_t::matches(const base::string_t& password, const base::string_t& pwd_text,
                                    const base::string_t& salt_text) {
  if (pwd_text.empty()) return false;
  const base::auto_blob_t stored = base::auto_blob_t::from_hex(pwd_text);
  if (!stored.is_valid()) return false;
  base::auto_blob_t candidate = password_digest(password, base::auto_blob_t::from_hex(salt_text));
  const bool equal = digests_equal(candidate, stored);
  candidate.wipe();
  return equal;
}

base::string_t permission_profiles_t::profile_using_password(const base::string_t& password) {
  if (store_ != nullptr) {
    for (const base::string_t& id : enumerate(true, false, true)) {
      base::string_t pwd;
      base::string_t salt;
      keys::scoped(*store_, id, "salt", salt);
      if (keys::scoped(*store_, id, "pwd", pwd) && matches(password, pwd, salt)) return id;
    }
    return base::string_t();
  }
  std::lock_guard<base::mutex_t> guard(mutex_);
  for (const cache_entry_t& entry : cache_) {
    if (entry.record.has_password() &&
        matches(password, entry.record.password_hash_text, entry.record.password_salt_text)) {
      return entry.id;
    }
  }
  return base::string_t();
}

bool permission_profiles_t::is_password_in_use(const base::string_t& password) {
  return !profile_using_password(password).empty();
}

bool permission_profiles_t::set_password(const base::string_t& name,
                                         const base::string_t& password) {
  config::config_provider_t* store = attached("Setting a profile password");
  if (store == nullptr) return false;
  config::config_batch_t batch(*store);
  const base::string_t id = id_of(name);
  if (id.empty()) return false;
  const base::string_t pwd_key = keys::field_key(id, "pwd");
  const base::string_t salt_key = keys::field_key(id, "salt");
  if (password.empty()) {
    store->remove(pwd_key);
    store->remove(salt_key);
    if (is_unattended_name(name)) {
      store->remove(keys::unattended_hash);
      store->remove(keys::unattended_salt);
    }
    return true;
  }
  const base::string_t user = profile_using_password(password);
  if (!user.empty() && user != id) {
    logger_.error("A password was to be set that another profile uses; refused");
    return false;
  }
  auto [hash, salt] = hash_password(password);
  store->set(config::config_location_system, pwd_key, hash);
  store->set(config::config_location_system, salt_key, salt);
  if (is_unattended_name(name)) {
    store->set(config::config_location_service, keys::unattended_hash, hash);
    store->set(config::config_location_service, keys::unattended_salt, salt);
  }
  hash.wipe();
  return true;
}

bool permission_profiles_t::has_any_password() {
  if (store_ == nullptr) {
    std::lock_guard<base::mutex_t> guard(mutex_);
    for (const cache_entry_t& entry : cache_) {
      if (entry.record.is_enabled() && entry.record.has_password()) return true;
    }
    return false;
  }
  for (const base::string_t& id : enumerate(false, false, false)) {
    base::string_t pwd;
    if (keys::scoped(*store_, id, "pwd", pwd) && !pwd.empty()) return true;
  }
  return false;
}

bool permission_profiles_t::has_forced_password() {
  if (store_ == nullptr) {
    std::lock_guard<base::mutex_t> guard(mutex_);
    for (const cache_entry_t& entry : cache_) {
      if (entry.record.has_password() && entry.record.is_password_forced()) return true;
    }
    return false;
  }
  for (const base::string_t& id : enumerate(false, false, false)) {
    for (const char* field : {"pwd", "salt"}) {
      base::string_t text;
      bool forced = false;
      if (keys::scoped(*store_, id, field, text, &forced) && !text.empty() && forced) return true;
    }
  }
  return false;
}

bool permission_profiles_t::find_by_password_hash(const base::string_t& hash,
                                                  permission_profile_t& record,
                                                  base::string_t& name) {
  // An empty text would find every profile without a password.
  if (hash.empty()) return false;
  const auto same = [&](const base::string_t& stored) {
    return stored.length() == hash.length() &&
           CRYPTO_memcmp(stored.c_str(), hash.c_str(), hash.length()) == 0;
  };
  if (store_ == nullptr) {
    std::lock_guard<base::mutex_t> guard(mutex_);
    for (const cache_entry_t& entry : cache_) {
      if (same(entry.record.password_hash_text)) {
        record = entry.record;
        name = entry.record.name;
        return true;
      }
    }
    return false;
  }
  for (const base::string_t& id : enumerate(false, false, false)) {
    base::string_t pwd;
    if (!keys::scoped(*store_, id, "pwd", pwd) || !same(pwd)) continue;
    record = read_permission_profile(*store_, id);
    name = record.name;
    return true;
  }
  return false;
}

blob_list_t permission_profiles_t::password_list(bool hashes) {
  blob_list_t list;
  const bool unattended = store_ != nullptr ? settings_->unattended.get() : maps_->unattended;
  if (!unattended) return list;
  for (const base::string_t& name : display_names(false, false)) {
    const permission_profile_t record = load_profile(name);
    if (!record.is_enabled() || !record.has_password()) continue;
    list.push_back(base::auto_blob_t::from_hex(hashes ? record.password_hash_text
                                                      : record.password_salt_text));
  }
  return list;
}

blob_list_t permission_profiles_t::password_salts() { return password_list(false); }

blob_list_t permission_profiles_t::password_hashes() { return password_list(true); }

}  // namespace app
