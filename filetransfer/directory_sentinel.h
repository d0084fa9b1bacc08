#pragma once
// Remembers the last listing of a watched folder and, asked to look again,
// tells its listener which entries were added, removed or modified.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "filetransfer/file_server_request.h"
#include "filetransfer/file_transfer.h"

namespace app {

class directory_sentinel_t : public list_answer_t {
 public:
  enum state_t : std::uint32_t { idle = 0, first_pending = 1, new_pending = 2 };

  explicit directory_sentinel_t(request_poster_t* poster);
  ~directory_sentinel_t() override;
  directory_sentinel_t(const directory_sentinel_t&) = delete;
  directory_sentinel_t& operator=(const directory_sentinel_t&) = delete;

  // Lists the folder as the reference; reports nothing for it.
  void watch(const base::string_t& folder, dir_content_listener_t* listener);
  void set_listener(dir_content_listener_t* listener);
  // Lists the folder again and reports the differences, when a listener is set.
  void refresh();
  void on_list(std::int32_t result, const entry_list_t& entries) override;

  std::uint32_t state() const { return state_; }

 private:
  using known_t = std::vector<std::pair<base::string_t, file_info_t>>;

  base::logger_t logger_;
  request_poster_t* poster_;
  base::mutex_t mutex_;
  dir_content_listener_t* listener_ = nullptr;
  std::uint32_t state_ = idle;
  base::string_t folder_;
  known_t known_;
};

}  // namespace app
