#pragma once
// The privileged helper's name for a product, which the helper's polkit
// actions and the client's installed files are named after.

#include "base/strings/string.h"

namespace app {

// "com.quellmark.<product>.Helper", every "_" of the product a "-".
base::string_t product_helper_label(const base::string_t& product);

}  // namespace app
