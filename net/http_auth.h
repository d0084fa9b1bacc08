#pragma once
// The proxy credentials of one HTTP CONNECT stream: picks Basic or Digest
// (MD5, MD5-sess; qop auth or auth-int) from the proxy's challenges and
// writes the authorization header line. Digest is preferred when a proxy
// offers both, so the password does not travel in clear when avoidable.
// The password is wiped when the object is done with it.

#include <cstdint>
#include <memory>

#include "base/containers/hash_map.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/net/http_head.h"
#include "base/strings/string.h"

namespace base {

struct http_digest_state_t {
  enum qop_t : std::uint32_t { qop_none = 0, qop_auth = 1, qop_auth_int = 2 };
  enum algorithm_t : std::uint32_t { algorithm_md5 = 0, algorithm_md5_sess = 1 };

  string_t nonce;
  string_t opaque;
  string_t realm;
  string_t cnonce;
  std::uint32_t qop = qop_none;
  std::uint32_t algorithm = algorithm_md5;
  std::uint32_t nonce_count = 0;
};

class http_auth_t {
 public:
  enum method_t : std::uint32_t { method_none = 0, method_basic = 1, method_digest = 2 };

  http_auth_t();
  ~http_auth_t();
  http_auth_t(const http_auth_t&) = delete;
  http_auth_t& operator=(const http_auth_t&) = delete;

  // A trailing NUL of the password is not part of it.
  void set_credentials(const string_t& user, const auto_blob_t& password);
  // Overwrites the stored password and drops it.
  void wipe();
  // Picks the method from the challenge table (scheme -> challenge).
  result_t handle_challenge(const data::hash_map_t<http_challenge_t>& challenges);
  // "<name>: Basic ...\r\n" or "<name>: Digest ...\r\n".
  result_t authorization_header(const string_t& header_name, const string_t& request_method,
                                const string_t& uri, const auto_blob_t& body, string_t& line);
  // "Basic", "Digest" or "[none]".
  string_t method_name() const;

  std::uint32_t method() const { return method_; }
  const http_digest_state_t* digest() const { return digest_.get(); }

  // Replaces the random cnonce source (tests): fills 8 bytes.
  using cnonce_source_t = void (*)(std::uint8_t out[8]);
  void set_cnonce_source(cnonce_source_t source) { cnonce_source_ = source; }

 private:
  result_t take_digest(const http_challenge_t& challenge);
  result_t basic_line(const string_t& header_name, string_t& line);
  result_t digest_line(const string_t& header_name, const string_t& request_method,
                       const string_t& uri, const auto_blob_t& body, string_t& line);

  logger_t logger_;
  std::uint32_t method_ = method_none;
  string_t user_;
  auto_blob_t password_;
  std::unique_ptr<http_digest_state_t> digest_;
  cnonce_source_t cnonce_source_ = nullptr;
};

}  // namespace base
