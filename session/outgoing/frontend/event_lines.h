#pragma once
// The progress lines of a frontend without a window, for whoever drives
// it: one whole line at a time, whichever thread reports.

#include <cstdio>
#include <mutex>

namespace app {

class event_lines_t {
 public:
  // Null `out`: the lines go nowhere.
  explicit event_lines_t(std::FILE* out) : out_(out) {}
  event_lines_t(const event_lines_t&) = delete;
  event_lines_t& operator=(const event_lines_t&) = delete;

  // One line as printf formats it, flushed at once.
  void report(const char* format, ...);

 private:
  std::FILE* out_;
  std::mutex lock_;
};

}  // namespace app
