#include "base/strings/signed_number.h"

#include <cstdlib>

namespace base {

bool try_string_to_int32(const string_t& text, int32_t& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  const char* end = begin + text.length();
  const char* digits = *begin == '+' || *begin == '-' ? begin + 1 : begin;
  for (const char* p = digits; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // strtol saturates above its range; the 32-bit result then wraps.
  value = static_cast<int32_t>(static_cast<uint32_t>(std::strtol(begin, nullptr, 10)));
  return true;
}

}  // namespace base
