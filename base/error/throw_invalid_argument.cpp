#include "base/error/throw_invalid_argument.h"

#include "base/error/exception.h"

namespace base {

void throw_invalid_argument(const char* parameter, std::uint32_t value) {
  throw invalid_argument_exception_t(parameter, value);
}

}  // namespace base
