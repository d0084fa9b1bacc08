#pragma once
// Once-per-process start of the TLS library. The service core and the RPC
// identity layer each hold a tls_library_t as a member, so the library is
// ready before either uses it.

#include <cstdint>

#include "base/logging/logger.h"

namespace base {

class tls_library_t {
 public:
  // Loads the library's error strings with the rest of its start-up; safe to
  // construct any number of times from any thread.
  tls_library_t();
  ~tls_library_t() = default;
  tls_library_t(const tls_library_t&) = delete;
  tls_library_t& operator=(const tls_library_t&) = delete;
};

// Held by the service core beside the library object; the argument has no use
// on this platform.
class library_holder_t {
 public:
  explicit library_holder_t(uint32_t unused);

 private:
  logger_t logger_;
};

}  // namespace base
