#pragma once
// Who sits at the machine's console.
//
// Linux has no single console-user service; the answer is taken, in order:
// 1. from a test override, when one is installed;
// 2. from logind's record of seat0 ("/run/systemd/seats/seat0"): its active
//    session's user, or nobody when the seat has no active session. A greeter
//    session (class "greeter") is the login screen;
// 3. without logind: the owner of "/dev/console" when that is not root;
// 4. otherwise nobody.
// The files are read through platform::system_path, so KORVANE_ROOT moves them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct console_user_t {
  std::uint32_t uid = 0;
  // Empty when the uid has no password entry.
  std::string name;
  // The login screen's own user (a greeter) is at the console.
  bool login_screen = false;
};

// Nobody at the console gives no value.
std::optional<console_user_t> console_user();

// The name of the password entry of uid; empty when there is none.
std::string user_name_of_uid(std::uint32_t uid);
// The uid of the password entry of name; no value when there is none.
std::optional<std::uint32_t> uid_of_user_name(const std::string& name);

// Test seam: while set, console_user() answers from the function.
using console_user_source_t = std::function<std::optional<console_user_t>()>;
void set_console_user_source(console_user_source_t source);

}  // namespace platform
