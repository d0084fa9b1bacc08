#pragma once
// An X.509 certificate of the TLS library, reference counted. Every
// operation reports success; none throws.

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"

struct x509_st;
struct evp_pkey_st;

namespace base {

class certificate_t : public acquirable_t {
 public:
  // A new, empty certificate, owned.
  certificate_t();
  // A new certificate read from PEM text (null when that fails).
  explicit certificate_t(const string_t& pem);
  // Wraps an existing certificate; `owns` decides whether it is freed here.
  certificate_t(x509_st* x509, bool owns);
  ~certificate_t() override;
  certificate_t(const certificate_t&) = delete;
  certificate_t& operator=(const certificate_t&) = delete;

  // Reads a "CERTIFICATE" PEM; failure leaves a null certificate.
  bool from_pem(const string_t& text);
  // Adds a UTF-8 "CN" entry to the issuer name.
  bool set_issuer_cn(const string_t& text);
  // The one-line forms of the names ("/CN=peer"); empty when missing.
  string_t subject_text() const;
  string_t issuer_text() const;
  // SHA-1 over the DER form, 20 bytes; a result without storage on failure.
  auto_blob_t sha1_fingerprint() const;
  bool sign_sha256(evp_pkey_st* key);
  // "CERTIFICATE" PEM; a result without storage on failure.
  auto_blob_t to_pem() const;
  string_t to_pem_string() const;

  x509_st* x509() const { return x509_; }

 private:
  void replace(x509_st* x509, bool owns);

  x509_st* x509_ = nullptr;
  bool owns_ = true;
};

}  // namespace base
