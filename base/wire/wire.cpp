/*
 * Reports a list count that does not fit its prefix and ends the process.
 */
#include "base/wire/wire.h"

namespace base::prot::wire_detail {

void count_too_large(uint64_t count, uint32_t bits) {
  logger_t("wire").explode("list of %llu elements too long for a %u-bit count",
                           static_cast<unsigned long long>(count), bits);
}

}  // namespace base::prot::wire_detail
