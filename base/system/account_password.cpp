#include "base/system/account_password.h"

#include <string>
#include <string_view>

#include "platform/console_user.h"
#include "platform/pam_account.h"

namespace base {

bool check_local_account_password(const string_t& user, const string_t& password) {
  const std::string name(user.c_str(), user.length());
  if (name.empty() || !platform::uid_of_user_name(name)) return false;
  return platform::check_account_password(name,
                                          std::string_view(password.c_str(), password.length()));
}

}  // namespace base
