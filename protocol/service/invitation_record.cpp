#include "protocol/service/invitation_record.h"

#include "base/crypto/random.h"

namespace app {

void invitation_t::ensure_token() const {
  if (!token.is_valid() || token.size() == 0) token = base::random_blob(token_size);
}

base::string_t invitation_t::to_text() const {
  ensure_token();
  const base::string_t hex = token.to_hex();
  const base::string_t when = base::string_t::format("%llu", static_cast<unsigned long long>(time));
  return base::string_t::format("%s,%u,%s,%s,%s", hex.c_str(), client_id, alias.c_str(),
                                name.c_str(), when.c_str());
}

}  // namespace app
