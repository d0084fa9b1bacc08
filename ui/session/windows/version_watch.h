#pragma once
// Watches the newest program version the relay network announced
// ("tq.tqnet.cur_version" in system.conf): at start and on every change it
// checks whether that version is newer than the program's own and, for a
// standard build that runs as the installed copy, publishes its text and
// announces it. The setting may change on any
// thread; the check and its result live on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/strings/version.h"
#include "config/store/config_item.h"
#include "platform/main_queue.h"

namespace ui {

class version_watch_t {
 public:
  struct hooks_t {
    // A build without a custom name.
    std::function<bool()> standard;
    // The running copy is the installed one.
    std::function<bool()> installed;
    // Tells the user about the newer version's text.
    std::function<void(const std::string&)> announce;
  };

  // Main thread; checks once before it returns. `settings` outlives it.
  version_watch_t(platform::main_queue_t& queue, config::config_provider_t* settings,
                  const base::version_t& own, hooks_t hooks);
  ~version_watch_t();
  version_watch_t(const version_watch_t&) = delete;
  version_watch_t& operator=(const version_watch_t&) = delete;

  // Main thread. Once set it stays, even when a lower version is announced
  // later.
  const std::optional<std::string>& newer_version() const { return newer_; }

 private:
  // Any thread.
  void on_changed();
  // Main thread.
  void check();

  platform::main_queue_t& queue_;
  base::version_t own_;
  hooks_t hooks_;
  std::optional<std::string> newer_;
  // Checks queued from other threads run only while this lives.
  const std::shared_ptr<char> alive_ = std::make_shared<char>();
  // Last: its callback goes before anything it reaches.
  config::config_item_t<std::uint64_t> setting_;
};

// The text of a newer program version ("major.minor.patch") when the
// network's version word (major in bits 32-47, minor 16-31, patch 0-15)
// is above the program's own; none otherwise.
std::optional<std::string> newer_version_text(std::uint64_t announced, std::uint32_t major,
                                              std::uint32_t minor, std::uint32_t patch);

}  // namespace ui
