#pragma once
// Diffie-Hellman parameters for the servers' ephemeral key exchange, held as
// the TLS library's parameter object (the OpenSSL 3 form, no DH structure).

#include "base/memory/acquirable.h"
#include "base/strings/string.h"

struct evp_pkey_st;

namespace tqnet {

class dh_params_t : public base::acquirable_t {
 public:
  dh_params_t() = default;
  ~dh_params_t() override;
  dh_params_t(const dh_params_t&) = delete;
  dh_params_t& operator=(const dh_params_t&) = delete;

  // Reads "DH PARAMETERS" PEM text; failure leaves no parameters.
  bool from_pem(const base::string_t& pem);
  // One of the library's named groups ("ffdhe2048", ...).
  bool from_named_group(const char* group);

  evp_pkey_st* pkey() const { return pkey_; }
  bool is_valid() const { return pkey_ != nullptr; }

 private:
  void replace(evp_pkey_st* pkey);

  evp_pkey_st* pkey_ = nullptr;
};

using dh_params_ref_t = base::auto_acquire_t<dh_params_t>;

}  // namespace tqnet
