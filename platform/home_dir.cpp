/*
 * Looks up home directories in the user database and reports the effective ids of the process,
 * unless a test has put its own answers in place. Both replacements are process-wide and share one
 * mutex. Look-ups first ask for a replacement and turn to the system if there is none.
 */
#include "platform/home_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex seam_lock;
home_dir_source_t home_source;
std::optional<process_identity_t> identity_override;

// Returns a copy, so the function runs after the lock is released and may itself use the seam
// without a deadlock.
home_dir_source_t current_home_source() {
  std::lock_guard<std::mutex> guard(seam_lock);
  return home_source;
}

std::vector<char> passwd_buffer() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, so a fixed size steps in.
  if (size <= 0) size = 16384;
  return std::vector<char>(static_cast<std::size_t>(size));
}

}  // namespace

std::string home_directory() {
  if (home_dir_source_t source = current_home_source()) return source(std::string());
  std::vector<char> buffer = passwd_buffer();
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    // pw_dir points into the local buffer; the returned string copies it before the buffer goes.
    return found->pw_dir;
  }
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string home_directory_of_user(const std::string& user_name) {
  // An empty name stands for the process's own user in the seam, so it must not get that far from
  // here.
  if (user_name.empty()) return {};
  if (home_dir_source_t source = current_home_source()) return source(user_name);
  std::vector<char> buffer = passwd_buffer();
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user_name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string movies_directory(const std::string& home) {
  const std::string movies = home + "/Movies";
  struct stat info {};
  if (::stat(movies.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return movies;
  // Returned without a check, so the folder may not exist.
  return home + "/Videos";
}

void set_home_dir_source(home_dir_source_t source) {
  std::lock_guard<std::mutex> guard(seam_lock);
  // An empty function switches the seam off.
  home_source = std::move(source);
}

process_identity_t process_identity() {
  {
    std::lock_guard<std::mutex> guard(seam_lock);
    if (identity_override) return *identity_override;
  }
  return {static_cast<std::uint32_t>(::geteuid()), static_cast<std::uint32_t>(::getegid())};
}

void set_process_identity_override(std::optional<process_identity_t> identity) {
  std::lock_guard<std::mutex> guard(seam_lock);
  identity_override = identity;
}

}  // namespace platform
