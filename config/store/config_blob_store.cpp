#include "config/store/config_blob_store.h"

#include "config/store/config_provider.h"

namespace config {

config_blob_store_t::config_blob_store_t(config_provider_t* provider)
    : logger_("config.blob"), provider_(provider) {}

base::auto_blob_t config_blob_store_t::read(const base::string_t& key) {
  base::string_t text;
  if (provider_ == nullptr || !provider_->get(key, text) || text.empty()) {
    return base::auto_blob_t();
  }
  return base::auto_blob_t::from_hex(text);
}

bool config_blob_store_t::write(const base::string_t& key, const base::auto_blob_t& bytes) {
  if (provider_ == nullptr) return false;
  base::string_t text = bytes.is_valid() ? bytes.to_hex() : base::string_t();
  return provider_->set(location_, key, text);
}

}  // namespace config
