#pragma once
// Whether a user name and password belong to a local account, for the
// session host's authentication with a local account.

#include "base/strings/string.h"

namespace base {

// False for a name without a local account (the password is then not
// tried), and for a wrong password or an unusable account.
bool check_local_account_password(const string_t& user, const string_t& password);

}  // namespace base
