#pragma once
// An RSA key pair (or a public key alone) of the TLS library, reference
// counted. Every operation reports success; none throws.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

struct evp_pkey_st;

namespace base {

class certificate_t;

class private_key_t : public acquirable_t {
 public:
  // An empty key.
  private_key_t();
  ~private_key_t() override;
  private_key_t(const private_key_t&) = delete;
  private_key_t& operator=(const private_key_t&) = delete;

  // A new RSA key of `bits` with public exponent 65537, replacing the held one.
  bool generate_rsa(uint32_t bits);
  // Reads a PEM private key (never asking for a pass phrase: an encrypted key
  // fails). On failure the key becomes null.
  bool from_pem(const string_t& text);
  // The same for a "PUBLIC KEY" PEM.
  bool from_public_pem(const string_t& text);
  // The private key as unencrypted PKCS #8 PEM; a result without storage on
  // failure. The text is the secret itself: wipe it when done.
  auto_blob_t to_pem() const;
  string_t to_pem_string() const;
  // The public half as "PUBLIC KEY" PEM; a result without storage on failure.
  auto_blob_t to_public_pem() const;

  evp_pkey_st* pkey() const { return pkey_; }

  // Generates a key of `bits` and makes `certificate` a self-signed
  // certificate of it: serial 1, valid from now for 50 years, subject and
  // issuer CN `common_name`, signed with SHA-256.
  bool make_self_signed(certificate_t& certificate, const string_t& common_name, uint32_t bits);

 private:
  void replace(evp_pkey_st* pkey);

  evp_pkey_st* pkey_ = nullptr;
};

}  // namespace base
