#pragma once
// The list of what was copied, built when the peer first asks for it: the
// copied paths in order, each folder followed by its content (pre-order,
// links taken as files, never followed). Without folders the list is made
// at once; with them on a thread of its own ("dlist").

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/logger.h"
#include "protocol/records/clip_file_entry.h"

namespace app {

class clipboard_file_list_t {
 public:
  // A walk stops at this many entries: a peer's paste cannot make us list
  // a whole disk into memory.
  static constexpr std::size_t max_entries = 1000000;
  using built_t = std::function<void(const base::auto_acquire_t<clip_file_list_t>& list)>;

  explicit clipboard_file_list_t(std::vector<std::string> paths);
  // Stops a walk and joins its thread.
  ~clipboard_file_list_t();
  clipboard_file_list_t(const clipboard_file_list_t&) = delete;
  clipboard_file_list_t& operator=(const clipboard_file_list_t&) = delete;

  // Builds the list and hands it to `built`: before returning when nothing
  // copied is a folder, else from the "dlist" thread. Entries hold full
  // local paths with the index of their top-level path's last "/".
  void start(built_t built);
  bool running() const { return running_.load(); }

  // The list as it travels: each path relative to its top-level path's
  // folder.
  static base::auto_acquire_t<clip_file_list_t> relative(
      const base::auto_acquire_t<clip_file_list_t>& list);

 private:
  void walk(base::data::array_t<clip_file_entry_t>& out, const std::string& dir,
            std::int32_t separator, int depth);

  base::logger_t log_{"dlist"};
  const std::vector<std::string> paths_;
  std::mutex start_lock_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

// Size and flags of `entry`'s path by stat (size 0 and flags 0 when it
// fails), the hidden flag from the name as held.
void fill_clip_file_entry(clip_file_entry_t& entry, base::logger_t& log);

}  // namespace app
