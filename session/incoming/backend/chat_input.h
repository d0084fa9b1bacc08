#pragma once
// Chat lines for a backend without a window: the lines its own user
// appends to a file named when the backend starts (KORVANE_CHAT_INPUT),
// each sent as if typed into the session's chat. What the file held when
// the backend started is skipped; after that the file is read from where
// the last read stopped; only a regular file of the backend's user
// that nobody else may write is read, and lines are bounded.

#include <cstddef>
#include <string>
#include <vector>

#include "app/frontend/frontend_command.h"
#include "base/logging/logger.h"

namespace app {

class chat_input_file_t {
 public:
  // The most read from the file per poll.
  static constexpr std::size_t max_bytes_per_poll = 64 * 1024;

  explicit chat_input_file_t(std::string path);
  ~chat_input_file_t();
  chat_input_file_t(const chat_input_file_t&) = delete;
  chat_input_file_t& operator=(const chat_input_file_t&) = delete;

  // The whole lines added since the last poll; none while the file is
  // missing, and never again once it was refused.
  std::vector<std::string> poll();
  bool refused() const { return refused_; }

 private:
  bool open_file();

  std::string path_;
  base::logger_t logger_;
  int fd_ = -1;
  bool refused_ = false;
  // The file ended within a line when the backend started.
  bool in_old_line_ = false;
  std::vector<std::string> lines_;
  command_lines_t cutter_;
};

}  // namespace app
