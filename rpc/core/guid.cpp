#include "rpc/core/guid.h"

#include "base/crypto/random.h"

namespace quiver {

guid_t guid_t::random() {
  guid_t id;
  id.first = base::random_u64();
  id.second = base::random_u64();
  return id;
}

base::string_t guid_t::to_string() const {
  return base::string_t::format("(0x%llx, 0x%llx)", static_cast<unsigned long long>(first),
                                static_cast<unsigned long long>(second));
}

}  // namespace quiver
