#include "session/outgoing/frontend/event_lines.h"

#include <cstdarg>

namespace app {

void event_lines_t::report(const char* format, ...) {
  if (out_ == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(out_, format, arguments);
  va_end(arguments);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace app
