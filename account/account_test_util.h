#pragma once
// For the account tests: tokens from text and back, and a record with every
// field set.

#include <string>

#include "config/store/app_interfaces.h"

namespace account::test {

inline base::auto_blob_t token_of(const std::string& t) {
  return base::auto_blob_t(t.data(), static_cast<std::uint32_t>(t.size()));
}
inline std::string text_of(const base::auto_blob_t& b) {
  return b.size() == 0 ? std::string()
                       : std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline account_info_t full_record() {
  account_info_t info;
  info.state = 1;
  info.flags = 2;
  info.account_name = "ann@example.org";
  info.first_name = "Ann";
  info.surname = "Lee";
  info.token = token_of("tok");
  info.organization = "org";
  info.reserved_text = "";
  info.detail_text = "detail";
  info.detail_list = {"x", "yz"};
  return info;
}

}  // namespace account::test
