#include "service/security/proxy_password.h"

#include <openssl/crypto.h>

#include "base/strings/key_prefix.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"

namespace app {

namespace {
constexpr char k_plain[] = "tq.tqnet.proxy.pass_plain";
constexpr char k_hex[] = "tq.tqnet.proxy.pass";

void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}
}  // namespace

proxy_password_t::proxy_password_t(platform::i_secret_store_t& secrets)
    : logger_("proxy_password"), secrets_(secrets) {}

bool proxy_password_t::migrate(config::config_provider_t& provider) {
  base::string_t plain, hex;
  provider.get_at(config::config_location_any, k_plain, plain);
  provider.get_at(config::config_location_any, k_hex, hex);
  if (plain.empty() && hex.empty()) return true;
  std::string password;
  if (!plain.empty()) {
    password.assign(plain.c_str(), plain.length());
  } else {
    const base::auto_blob_t bytes = base::auto_blob_t::from_hex(hex);
    if (bytes.is_valid() && bytes.size() != 0) {
      password.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // The stored form ends in the text's zero byte, which is no part of it.
    if (!password.empty() && password.back() == '\0') password.pop_back();
  }
  plain.wipe();
  hex.wipe();
  if (!password.empty() && !set(password)) {
    wipe(password);
    logger_.error("The proxy password could not be moved to the secret store; it stays");
    return false;
  }
  wipe(password);
  provider.remove(k_plain);
  provider.remove(k_hex);
  logger_.info("The proxy password moved from the settings to the secret store");
  return true;
}

bool proxy_password_t::set(const std::string& password) {
  if (password.empty()) {
    const std::int32_t status = secrets_.remove(item);
    return status == platform::secret_status_ok || status == platform::secret_status_not_found;
  }
  const std::int32_t status = secrets_.replace(item, password);
  if (status != platform::secret_status_ok) {
    logger_.error("The proxy password was not stored (%d)", status);
    return false;
  }
  return true;
}

base::auto_blob_t proxy_password_t::get() {
  std::string data;
  if (secrets_.find(item, data) != platform::secret_status_ok || data.empty()) {
    return base::auto_blob_t();
  }
  base::auto_blob_t blob(data.data(), static_cast<std::uint32_t>(data.size()));
  wipe(data);
  return blob;
}

std::string proxy_secret_directory(std::uint32_t uid) {
  if (uid == 0) return platform::system_secret_directory(base::product_name());
  return data_locations::user_data_path("keychain").c_str();
}

}  // namespace app
