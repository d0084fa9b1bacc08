#include "base/system/env_helpers.h"

#include <pwd.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/display_source.h"
#include "platform/paths.h"

namespace {

std::mutex g_cache_lock;
base::string_t g_home_from_environment;
base::string_t g_temp_directory;

// The home directory of the password entry of `uid`; false when there is none.
bool password_home(uid_t uid, base::string_t& home) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size == -1) size = 65535;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  home = found->pw_dir != nullptr ? found->pw_dir : "";
  return true;
}

}  // namespace

namespace base {

string_t home_directory() {
  {
    std::lock_guard<std::mutex> guard(g_cache_lock);
    if (!g_home_from_environment.empty()) return g_home_from_environment;
  }
  string_t home;
  if (password_home(::getuid(), home)) return home;
  std::lock_guard<std::mutex> guard(g_cache_lock);
  g_home_from_environment = std::getenv("HOME");
  return g_home_from_environment;
}

string_t temp_directory() {
  std::lock_guard<std::mutex> guard(g_cache_lock);
  if (g_temp_directory.empty()) g_temp_directory = platform::system_path("/tmp").c_str();
  return g_temp_directory;
}

uint32_t main_display_id() {
  std::vector<platform::display_info_t> displays;
  if (platform::display_source().list(displays) != 0 || displays.empty()) return 0;
  for (const platform::display_info_t& display : displays) {
    if (display.is_main) return display.id;
  }
  return displays.front().id;
}

int last_error_number() { return errno; }

void sleep_ms(uint32_t milliseconds) {
  // One nanosleep covers the whole range; usleep refuses a second or more.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

uint32_t log2_floor(uint32_t n) {
  return n == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::bit_width(n)) - 1;
}

string_t system_language() { return string_t("en"); }

}  // namespace base
