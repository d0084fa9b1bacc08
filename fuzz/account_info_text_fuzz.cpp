// The account texts of "user.conf" as any writer of that file leaves them:
// the stored bytes, the record and the two lists. A record that reads must
// read again the same after it is written out.

#include "account/info_text.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const base::string_t text =
      data[0] % 2 == 0 ? fuzz::text_of(data + 1, size - 1)
                       : account::text_of_stored_bytes(fuzz::blob_of(data + 1, size - 1));
  account::account_info_t info;
  if (account::read_account_info_text(text, info)) {
    const base::string_t once = account::account_info_text(info);
    account::account_info_t again;
    FUZZ_CHECK(account::read_account_info_text(once, again));
    FUZZ_CHECK(account::account_info_text(again) == once);
  }
  account::auth_methods_t methods;
  account::read_auth_methods_text(text, methods);
  account::auth_methods_t back;
  FUZZ_CHECK(account::read_auth_methods_text(account::auth_methods_text(methods), back));
  FUZZ_CHECK(back == methods);
  account::oauth_providers_t providers;
  account::read_oauth_providers_text(text, providers);
  return 0;
}
