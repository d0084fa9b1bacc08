#pragma once
// Bytes kept in a setting as lower-case hex text.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace config {

class config_provider_t;

class config_blob_store_t {
 public:
  explicit config_blob_store_t(config_provider_t* provider);

  void set_location(int32_t location) { location_ = location; }
  int32_t location() const { return location_; }
  // Kept for callers; reading and writing do not look at them.
  void set_option(uint32_t option) { option_ = option; }
  uint32_t option() const { return option_; }
  void set_plain(bool encrypted) { plain_ = encrypted ? 0 : 1; }
  uint32_t plain() const { return plain_; }

  // The bytes of the key's hex text from any location; no buffer when the
  // key is missing or empty.
  base::auto_blob_t read(const base::string_t& key);
  // Writes the hex text of `bytes` (the empty text without a buffer) at
  // the store's location.
  bool write(const base::string_t& key, const base::auto_blob_t& bytes);

 private:
  base::logger_t logger_;
  int32_t location_ = 0;
  uint32_t option_ = 1;
  uint32_t plain_ = 0;
  config_provider_t* provider_;
};

}  // namespace config
