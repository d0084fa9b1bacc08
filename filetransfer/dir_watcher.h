#pragma once
// A watched folder as a waitable: its descriptor turns readable when the
// folder changed, so a thread sleeping in a wait set wakes for it.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/waitable.h"
#include "platform/dir_events.h"

namespace app {

class dir_watcher_t : public base::waitable_t {
 public:
  explicit dir_watcher_t(std::unique_ptr<platform::i_dir_events_t> events);
  ~dir_watcher_t() override;
  dir_watcher_t(const dir_watcher_t&) = delete;
  dir_watcher_t& operator=(const dir_watcher_t&) = delete;

  // Stops any earlier watch; gives is_open.
  bool start(const base::string_t& path);
  void stop();
  // Consumes the waiting wake bytes; returns at once when there are none.
  void drain();

  // Only a wait set waits for a watcher.
  std::int32_t wait() override;
  std::int32_t wait_for(std::uint32_t milliseconds) override;
  bool is_open() override { return events_->is_watching(); }
  std::int32_t primary_fd() override { return events_->fd(); }
  // The owner drains the descriptor itself.
  void reset(std::uint32_t) override {}
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return events_->fd(); }

 private:
  base::logger_t logger_;
  std::unique_ptr<platform::i_dir_events_t> events_;
};

}  // namespace app
