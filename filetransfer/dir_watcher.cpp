#include "filetransfer/dir_watcher.h"

#include <string>

namespace app {

dir_watcher_t::dir_watcher_t(std::unique_ptr<platform::i_dir_events_t> events)
    : logger_("dir_watcher"), events_(std::move(events)) {}

dir_watcher_t::~dir_watcher_t() { stop(); }

bool dir_watcher_t::start(const base::string_t& path) {
  stop();
  logger_.info("watching %s", path.c_str());
  if (!events_->start(std::string(path.c_str(), path.length()))) {
    logger_.warning("cannot watch %s", path.c_str());
  }
  return is_open();
}

void dir_watcher_t::stop() {
  if (!events_->is_watching()) return;
  logger_.info("watch stopped");
  events_->stop();
}

void dir_watcher_t::drain() { events_->drain(); }

std::int32_t dir_watcher_t::wait() { return base::wait_error; }

std::int32_t dir_watcher_t::wait_for(std::uint32_t milliseconds) {
  logger_.error("a directory watcher is waited for only in a wait set (%u ms asked)", milliseconds);
  return base::wait_error;
}

}  // namespace app
