#include "app/startup/console_user_watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/threading/thread_id.h"
#include "config/locations/data_locations.h"
#include "platform/console_user.h"
#include "platform/paths.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("console_user");
  return instance;
}

// "X<digits>" gives the display number; anything else -1.
long display_number(const char* name) {
  if (name[0] != 'X' || name[1] == '\0') return -1;
  char* end = nullptr;
  const long number = std::strtol(name + 1, &end, 10);
  return (*end == '\0' && number >= 0) ? number : -1;
}

}  // namespace

uint32_t x_display_owner(const char* dir) {
  DIR* listing = ::opendir(dir);
  if (listing == nullptr) return 0;
  long best = LONG_MAX;
  uint32_t owner = 0;
  const std::string prefix = std::string(dir) + "/";
  // Bounded by the directory's size; a display directory holds a handful.
  for (int seen = 0; seen < 4096; ++seen) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const long number = display_number(entry->d_name);
    if (number < 0 || number >= best) continue;
    struct stat info {};
    if (::lstat((prefix + entry->d_name).c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    if (info.st_uid == 0) continue;
    best = number;
    owner = info.st_uid;
  }
  ::closedir(listing);
  return owner;
}

uint32_t console_user_uid_now() {
  if (const auto user = platform::console_user()) return user->login_screen ? 0 : user->uid;
  return x_display_owner(platform::system_path("/tmp/.X11-unix").c_str());
}

console_user_watch_t::console_user_watch_t(change_callback_t on_change, uint32_t interval_ms,
                                           uid_source_t source)
    : on_change_(std::move(on_change)), source_(std::move(source)), interval_ms_(interval_ms) {
  // The first reading is taken here, so a change right after construction counts.
  current_ = source_();
  thread_ = std::thread([this] { run(); });
}

console_user_watch_t::~console_user_watch_t() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void console_user_watch_t::run() {
  base::set_thread_name("cuser");
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    wake_.wait_for(guard, std::chrono::milliseconds(interval_ms_), [this] { return stopping_; });
    if (stopping_) break;
    guard.unlock();
    const uint32_t now = source_();
    if (now != current_) {
      current_ = now;
      on_change_(now);
    }
    guard.lock();
  }
}

void on_console_user_changed() {
  base::string_t failure;
  if (!data_locations::setup(prog_mode_t(prog_mode_t::system_service), failure, true)) {
    logger().error("Data locations not set up for the new console user (%s)", failure.c_str());
  }
}

}  // namespace app
