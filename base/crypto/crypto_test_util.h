#pragma once
// Hex helpers for the digest and cipher tests.

#include <string>

#include "base/memory/blob.h"

namespace base::test {

inline std::string hex_of(const auto_blob_t& blob) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  const auto* bytes = static_cast<const unsigned char*>(blob.data());
  for (uint32_t i = 0; i < blob.size(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

inline auto_blob_t blob_of_hex(const std::string& hex) {
  auto_blob_t blob(static_cast<uint32_t>(hex.size() / 2));
  auto* bytes = static_cast<unsigned char*>(blob.data());
  for (std::size_t i = 0; i < hex.size() / 2; ++i)
    bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return blob;
}

inline auto_blob_t blob_of(const std::string& text) {
  return auto_blob_t(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace base::test
