#include "service/security/installation_id.h"

#include <unistd.h>

#include <string>

#include "base/crypto/random.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "config/store/config_location.h"

namespace app {

namespace {

const char k_setting[] = "tq.inst.id";
constexpr uint32_t k_id_bytes = 16;

base::logger_t& logger() {
  static base::logger_t instance("installation_id");
  return instance;
}

// Well-formed UTF-8 without NUL (overlong two-byte forms refused).
bool is_utf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (c == 0) return false;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

base::string_t installation_id_item_name() {
  return base::string_t(base::product_name()) + ".inst_id";
}

bool load_installation_id_from_keychain(base::string_t& id,
                                        const installation_id_access_t& access) {
  id.clear();
  if (!access.is_root || access.secrets == nullptr) return false;
  std::string data;
  const int32_t status = access.secrets->find(installation_id_item_name().c_str(), data);
  if (status != platform::secret_status_ok) {
    if (status != platform::secret_status_not_found) {
      logger().warning("The installation id could not be read from the secret store (%d)", status);
    }
    return false;
  }
  if (!is_utf8(data)) {
    logger().warning("The installation id in the secret store is not UTF-8 text");
    return false;
  }
  id = base::string_t(base::string_t::native, data.data(), static_cast<int64_t>(data.size()));
  return true;
}

bool store_installation_id_in_keychain(const base::string_t& id,
                                       const installation_id_access_t& access) {
  if (!access.is_root || access.secrets == nullptr) return false;
  const int32_t status = access.secrets->add(installation_id_item_name().c_str(),
                                             std::string(id.c_str(), id.length()));
  if (status == platform::secret_status_duplicate) {
    logger().warning("The secret store holds an installation id already");
  } else if (status != platform::secret_status_ok) {
    logger().warning("The installation id could not be added to the secret store (%d)", status);
  }
  return status == platform::secret_status_ok;
}

base::string_t installation_id(config::config_provider_t* store,
                               const installation_id_access_t& access) {
  base::string_t id;
  if (!load_installation_id_from_keychain(id, access)) {
    if (store != nullptr) store->get_at(config::config_location_system, k_setting, id);
    if (id.empty()) {
      const base::auto_blob_t bytes = base::secure_random_blob(k_id_bytes);
      if (bytes.size() != k_id_bytes) {
        // Nothing is stored, so the next call tries again.
        logger().error("No installation id: the random generator failed");
        return base::string_t();
      }
      id = bytes.to_hex();
    }
    store_installation_id_in_keychain(id, access);
  }
  if (store != nullptr) {
    base::string_t stored;
    store->get_at(config::config_location_system, k_setting, stored);
    if (stored != id) store->set(config::config_location_system, k_setting, id);
  }
  return id;
}

base::string_t installation_id(config::config_provider_t* store) {
  installation_id_access_t access;
  access.is_root = ::getuid() == 0;
  if (!access.is_root) return installation_id(store, access);
  platform::file_secret_store_t secrets(platform::system_secret_directory(base::product_name()), 0);
  access.secrets = &secrets;
  return installation_id(store, access);
}

}  // namespace app
