#pragma once
// One worked case of the password challenge, computed straight with
// OpenSSL so both sides' tests check their own code against it: the
// stored hash is SHA-256(password, 0x00, salt) and the answer to a
// challenge SHA-256(stored hash, server challenge, peer nonce).

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace app::test {

using digest_bytes_t = std::array<std::uint8_t, SHA256_DIGEST_LENGTH>;

inline digest_bytes_t sha256_of(const std::vector<std::uint8_t>& bytes) {
  digest_bytes_t out{};
  SHA256(bytes.data(), bytes.size(), out.data());
  return out;
}

struct password_vector_t {
  std::string password = "secret";
  std::vector<std::uint8_t> salt = std::vector<std::uint8_t>(16, 0x11);
  std::vector<std::uint8_t> challenge = std::vector<std::uint8_t>(8, 0x22);
  std::vector<std::uint8_t> nonce = std::vector<std::uint8_t>(8, 0x33);
  digest_bytes_t stored_hash{};
  digest_bytes_t answer{};
};

// The answer for any stored hash, challenge and nonce.
inline digest_bytes_t password_answer_of(const digest_bytes_t& stored_hash,
                                         const std::vector<std::uint8_t>& challenge,
                                         const std::vector<std::uint8_t>& nonce) {
  std::vector<std::uint8_t> input(stored_hash.begin(), stored_hash.end());
  input.insert(input.end(), challenge.begin(), challenge.end());
  input.insert(input.end(), nonce.begin(), nonce.end());
  return sha256_of(input);
}

inline digest_bytes_t stored_hash_of(const std::string& password,
                                     const std::vector<std::uint8_t>& salt) {
  std::vector<std::uint8_t> input(password.begin(), password.end());
  input.push_back(0);
  input.insert(input.end(), salt.begin(), salt.end());
  return sha256_of(input);
}

// "secret", salt 16 x 0x11, challenge 8 x 0x22, nonce 8 x 0x33.
inline password_vector_t password_vector() {
  password_vector_t v;
  v.stored_hash = stored_hash_of(v.password, v.salt);
  v.answer = password_answer_of(v.stored_hash, v.challenge, v.nonce);
  return v;
}

inline std::string hex_of(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace app::test
