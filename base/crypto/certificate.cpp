#include "base/crypto/certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/crypto/tls_bio.h"

namespace base {

namespace {

// A PEM block may carry an encryption header; never prompt on the terminal.
int no_pass_phrase(char*, int, int, void*) { return 0; }

string_t one_line(const X509_NAME* name) {
  if (name == nullptr) return string_t();
  char buffer[1024];
  if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) return string_t();
  return string_t(buffer);
}

}  // namespace

certificate_t::certificate_t() : x509_(X509_new()) {}

certificate_t::certificate_t(const string_t& pem) : x509_(X509_new()) { from_pem(pem); }

certificate_t::certificate_t(x509_st* x509, bool owns) : x509_(x509), owns_(owns) {}

certificate_t::~certificate_t() { replace(nullptr, true); }

void certificate_t::replace(x509_st* x509, bool owns) {
  if (x509_ != nullptr && owns_) X509_free(x509_);
  x509_ = x509;
  owns_ = owns;
}

bool certificate_t::from_pem(const string_t& text) {
  X509* read = nullptr;
  if (text.length() <= INT32_MAX) {
    if (BIO* memory = BIO_new_mem_buf(text.c_str(), static_cast<int>(text.length()))) {
      read = PEM_read_bio_X509(memory, nullptr, no_pass_phrase, nullptr);
      BIO_free(memory);
    }
  }
  replace(read, true);
  return read != nullptr;
}

bool certificate_t::set_issuer_cn(const string_t& text) {
  if (x509_ == nullptr || text.length() > INT32_MAX) return false;
  X509_NAME* issuer = X509_get_issuer_name(x509_);
  return issuer != nullptr &&
         X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(text.c_str()),
                                    static_cast<int>(text.length()), -1, 0) == 1;
}

string_t certificate_t::subject_text() const {
  return x509_ ? one_line(X509_get_subject_name(x509_)) : string_t();
}

string_t certificate_t::issuer_text() const {
  return x509_ ? one_line(X509_get_issuer_name(x509_)) : string_t();
}

auto_blob_t certificate_t::sha1_fingerprint() const {
  if (x509_ == nullptr) return auto_blob_t();
  auto_blob_t out(uint32_t{EVP_MAX_MD_SIZE});
  unsigned int written = 0;
  if (X509_digest(x509_, EVP_sha1(), static_cast<unsigned char*>(out.data()), &written) != 1)
    return auto_blob_t();
  out.truncate(written);
  return out;
}

bool certificate_t::sign_sha256(evp_pkey_st* key) {
  if (x509_ == nullptr || key == nullptr) return false;
  return X509_sign(x509_, key, EVP_sha256()) > 0;
}

auto_blob_t certificate_t::to_pem() const {
  if (x509_ == nullptr) return auto_blob_t();
  bio_t memory(BIO_new(BIO_s_mem()));
  if (memory.get() == nullptr || PEM_write_bio_X509(memory.get(), x509_) != 1) return auto_blob_t();
  return bio_t::read_all(memory.get());
}

string_t certificate_t::to_pem_string() const {
  const auto_blob_t pem = to_pem();
  if (!pem.is_valid()) return string_t();
  return string_t(string_t::utf8, pem.data(), pem.size());
}

}  // namespace base
