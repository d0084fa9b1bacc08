#include "base/functional/ret_method.h"

#include "base/error/exception.h"
#include "base/strings/string.h"

namespace base::method_detail {

void throw_empty_invoke() {
  throw invalid_state_exception_t(string_t("Invoke on an empty callable."));
}

}  // namespace base::method_detail
