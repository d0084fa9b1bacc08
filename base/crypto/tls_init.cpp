#include "base/crypto/tls_init.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace base {

tls_library_t::tls_library_t() {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}

library_holder_t::library_holder_t(uint32_t) : logger_("tls_library") {}

}  // namespace base
