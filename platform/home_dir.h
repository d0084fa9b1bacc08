#pragma once
// Home directories from the user database, the folder that holds a user's
// recordings, and the identity the process runs with. Each has a test seam,
// so tests can give the program a home of their own and pretend to run as
// another user without touching the real accounts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The home of the process's own user: the password entry of the real uid,
// else the environment's HOME; empty when neither is known.
std::string home_directory();

// The home of the password entry named `user_name`; empty when there is none.
std::string home_directory_of_user(const std::string& user_name);

// The folder below `home` where recordings are linked: "Movies" when it is a
// directory, else "Videos" (the usual name on desktop Linux).
std::string movies_directory(const std::string& home);

// Test seam: while set, both home look-ups answer from the function, which
// gets the empty name for the process's own user.
using home_dir_source_t = std::function<std::string(const std::string& user_name)>;
void set_home_dir_source(home_dir_source_t source);

struct process_identity_t {
  std::uint32_t uid = 0;  // effective
  std::uint32_t gid = 0;  // effective
};

// The effective user and group of the process.
process_identity_t process_identity();
inline bool runs_as_root() { return process_identity().uid == 0; }

// Test seam: while set, process_identity() answers with it. Only decisions
// the program takes are affected; the kernel still checks the real ids.
void set_process_identity_override(std::optional<process_identity_t> identity);

}  // namespace platform
