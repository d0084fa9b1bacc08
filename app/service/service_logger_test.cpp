#include "app/service/service_logger.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "base/crypto/tls_init.h"

namespace {

TEST(service_logger, built_after_the_tls_holders_as_the_service_core_does) {
  // The service core's members, in its order.
  base::tls_library_t library;
  base::library_holder_t holder(0);
  [[maybe_unused]] app::service_logger_t service_logger;
  EXPECT_NE(ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_CIPHERS_AVAILABLE)), nullptr);
}

}  // namespace
