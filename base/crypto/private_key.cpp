/*
 * Makes, reads and writes keys through the TLS library, holding one EVP_PKEY at a time. Generated
 * and parsed keys go through replace, which frees the old one, and the PEM writers send the key
 * through a memory BIO whose contents come back as a blob. Making a self-signed certificate
 * generates a key first, then fills in the caller's certificate and signs it with that key.
 */
#include "base/crypto/private_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/crypto/certificate.h"
#include "base/crypto/tls_bio.h"

namespace base {

namespace {

// Far above every size the program uses; keeps a bad argument from tying up
// a thread for hours.
constexpr uint32_t max_rsa_bits = 16384;
// Certificates made here are valid for 50 years of 365 days.
constexpr long self_signed_lifetime_s = 1576800000L;

// Without a callback the library would prompt on the terminal for the pass
// phrase of an encrypted key.
int no_pass_phrase(char*, int, int, void*) { return 0; }

// The BIO reads the string's characters in place without copying them, so text must outlive it.
// The length limit keeps the cast from turning negative.
BIO* memory_over(const string_t& text) {
  if (text.length() > INT32_MAX) return nullptr;
  return BIO_new_mem_buf(text.c_str(), static_cast<int>(text.length()));
}

}  // namespace

private_key_t::private_key_t() : pkey_(EVP_PKEY_new()) {}

private_key_t::~private_key_t() { EVP_PKEY_free(pkey_); }

void private_key_t::replace(evp_pkey_st* pkey) {
  EVP_PKEY_free(pkey_);
  pkey_ = pkey;
}

bool private_key_t::generate_rsa(uint32_t bits) {
  if (bits == 0 || bits > max_rsa_bits) return false;
  // The library's default public exponent is 65537.
  EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  // The held key stays as it was on failure, whereas the PEM readers drop it.
  if (generated == nullptr) return false;
  replace(generated);
  return true;
}

bool private_key_t::from_pem(const string_t& text) {
  BIO* memory = memory_over(text);
  EVP_PKEY* read =
      memory ? PEM_read_bio_PrivateKey(memory, nullptr, no_pass_phrase, nullptr) : nullptr;
  BIO_free(memory);
  // Runs on failure too: read is then null, so the old key cannot pass for the one in text.
  replace(read);
  return read != nullptr;
}

bool private_key_t::from_public_pem(const string_t& text) {
  BIO* memory = memory_over(text);
  EVP_PKEY* read = memory ? PEM_read_bio_PUBKEY(memory, nullptr, no_pass_phrase, nullptr) : nullptr;
  BIO_free(memory);
  replace(read);
  return read != nullptr;
}

auto_blob_t private_key_t::to_pem() const {
  if (pkey_ == nullptr) return auto_blob_t();
  // Secure memory is wiped when the BIO is freed.
  bio_t memory(BIO_new(BIO_s_secmem()));
  if (memory.get() == nullptr ||
      PEM_write_bio_PrivateKey(memory.get(), pkey_, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return auto_blob_t();
  return bio_t::read_all(memory.get());
}

string_t private_key_t::to_pem_string() const {
  auto_blob_t pem = to_pem();
  if (!pem.is_valid()) return string_t();
  string_t text(string_t::utf8, pem.data(), pem.size());
  // The blob is a second holder of the secret, so it is cleared here; the returned string is left
  // for the caller to clear.
  pem.wipe();
  return text;
}

auto_blob_t private_key_t::to_public_pem() const {
  if (pkey_ == nullptr) return auto_blob_t();
  bio_t memory(BIO_new(BIO_s_mem()));
  if (memory.get() == nullptr || PEM_write_bio_PUBKEY(memory.get(), pkey_) != 1)
    return auto_blob_t();
  return bio_t::read_all(memory.get());
}

bool private_key_t::make_self_signed(certificate_t& certificate, const string_t& common_name,
                                     uint32_t bits) {
  X509* x509 = certificate.x509();
  // Both checks come before the key is generated, so a call refused here leaves the held key
  // alone. A failure after generation leaves the new key in place.
  if (x509 == nullptr || common_name.length() > INT32_MAX) return false;
  if (!generate_rsa(bits)) return false;
  if (ASN1_INTEGER_set(X509_get_serialNumber(x509), 1) != 1) return false;
  if (X509_gmtime_adj(X509_getm_notBefore(x509), 0) == nullptr) return false;
  if (X509_gmtime_adj(X509_getm_notAfter(x509), self_signed_lifetime_s) == nullptr) return false;
  if (X509_set_pubkey(x509, pkey_) != 1) return false;
  if (X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                 static_cast<int>(common_name.length()), -1, 0) != 1)
    return false;
  if (!certificate.set_issuer_cn(common_name)) return false;
  // Signing comes last because the signature covers the serial, dates, names and public key set
  // above.
  return certificate.sign_sha256(pkey_);
}

}  // namespace base
