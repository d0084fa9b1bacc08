#pragma once
// The password of the proxy the relay link goes through. It is kept in the
// service's owner-only secret store, never in a settings file: a form left
// in "system.conf" by an older program (the plain text, or the hexadecimal
// text of its bytes and a closing zero byte) is moved into the store once
// and removed from every file. The relay search reads it from here.

#include <string>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "config/store/config_provider.h"
#include "platform/secret_store.h"

namespace app {

class proxy_password_t {
 public:
  // The item's name in the store.
  static constexpr const char* item = "korvane.proxy_password";

  explicit proxy_password_t(platform::i_secret_store_t& secrets);

  // Moves an old form out of the settings; false when one was there and
  // could not be stored, which leaves it in place.
  bool migrate(config::config_provider_t& provider);
  // The empty password removes the item.
  bool set(const std::string& password);
  // Empty when there is none or it cannot be read.
  base::auto_blob_t get();

 private:
  base::logger_t logger_;
  platform::i_secret_store_t& secrets_;
};

// The secret store of the service that runs as `uid`: the system-wide one
// for root, else a directory of that user's data directory.
std::string proxy_secret_directory(std::uint32_t uid);

}  // namespace app
