#include "app/platform/helper_label.h"

#include <string>

namespace app {

base::string_t product_helper_label(const base::string_t& product) {
  std::string name = product.c_str();
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return base::string_t::format("com.quellmark.%s.Helper", name.c_str());
}

}  // namespace app
