/*
 * Both loaders build a new parameter object first and hand the result, null on failure, to
 * replace(), so a failed load also drops the parameters held before.
 */
#include "net/tls_dh_params.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tqnet {

dh_params_t::~dh_params_t() { replace(nullptr); }

// Takes over the caller's reference; EVP_PKEY_free ignores null.
void dh_params_t::replace(evp_pkey_st* pkey) {
  EVP_PKEY_free(pkey_);
  pkey_ = pkey;
}

bool dh_params_t::from_pem(const base::string_t& pem) {
  EVP_PKEY* read = nullptr;
  if (BIO* memory = BIO_new_mem_buf(pem.c_str(), static_cast<int>(pem.length()))) {
    read = PEM_read_bio_Parameters(memory, nullptr);
    BIO_free(memory);
  }
  // PEM_read_bio_Parameters also reads other kinds, such as DSA or EC parameters, so the type is
  // checked.
  if (read != nullptr && EVP_PKEY_is_a(read, "DH") != 1) {
    EVP_PKEY_free(read);
    read = nullptr;
  }
  replace(read);
  return read != nullptr;
}

bool dh_params_t::from_named_group(const char* group) {
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr)) {
    if (EVP_PKEY_paramgen_init(context) != 1 || EVP_PKEY_CTX_set_group_name(context, group) != 1 ||
        EVP_PKEY_paramgen(context, &made) != 1) {
      EVP_PKEY_free(made);
      made = nullptr;
    }
    EVP_PKEY_CTX_free(context);
  }
  replace(made);
  return made != nullptr;
}

}  // namespace tqnet
