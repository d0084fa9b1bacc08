#pragma once
// Checks a local account's password through PAM (service "korvane"; without
// a file of its own under /etc/pam.d the system's "other" rules apply).
// Checking another user's password needs root, as the service runs. Below
// a file-system root of a test (platform/paths.h) the rules are read from
// that root's etc/pam.d.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// True when PAM authenticates the user with the password and the account
// is usable (not expired or locked). Never logs or keeps the password.
bool check_account_password(const std::string& user, std::string_view password);

// Test seam: while set, check_account_password answers from the function.
using account_password_checker_t = std::function<bool(const std::string&, std::string_view)>;
void set_account_password_checker(account_password_checker_t checker);

}  // namespace platform
