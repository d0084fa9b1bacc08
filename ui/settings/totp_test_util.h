#pragma once
// Time-based one-time codes as an authenticator app computes them (RFC
// 6238 with SHA-1, 30-second steps, six digits) and the base32 text of
// their secrets, written out apart from the program's own.
//
// Included by tests only.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ui::testing {

inline std::string totp(const std::vector<uint8_t>& key, uint64_t time_ms) {
  uint64_t step = time_ms / 30000;
  uint8_t counter[8];
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<uint8_t>(step & 0xff);
    step >>= 8;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, digest,
       &length);
  const int offset = digest[length - 1] & 0x0f;
  const uint32_t value = ((digest[offset] & 0x7fu) << 24) | (digest[offset + 1] << 16) |
                         (digest[offset + 2] << 8) | digest[offset + 3];
  char text[8];
  std::snprintf(text, sizeof text, "%06u", value % 1000000u);
  return text;
}

// Empty for a character outside the upper-case alphabet.
inline std::vector<uint8_t> from_base32(const QString& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (QChar c : text) {
    const size_t at = alphabet.find(static_cast<char>(c.toLatin1()));
    if (at == std::string::npos) return {};
    buffer = (buffer << 5) | static_cast<uint32_t>(at);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace ui::testing
