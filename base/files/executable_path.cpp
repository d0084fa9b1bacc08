#include "base/files/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/logging/logger.h"
#include "platform/executable.h"

namespace base {

executable_path_t::executable_path_t() {
  logger_t log("executable_path");
  const std::string found = platform::executable_path();
  if (found.empty()) {
    const int error = errno;
    log.explode("cannot determine the executable's path (errno %d)", error);
  }
  path_ = string_t(string_t::native, found.data(), static_cast<int64_t>(found.size()));
  if (::access(path_.c_str(), R_OK | X_OK) != 0) {
    const int error = errno;
    log.explode("executable %s cannot be read and executed (errno %d)", path_.c_str(), error);
  }
  split();
}

executable_path_t::executable_path_t(const string_t& path) : path_(path) { split(); }

void executable_path_t::split() {
  const char* text = path_.c_str();
  uint32_t i = path_.length();
  while (i > 0 && text[i - 1] != '/' && text[i - 1] != '\\') --i;
  if (i == 0) {
    directory_ = path_;
    file_name_ = path_;
    return;
  }
  directory_ = path_.substr(0, i - 1);
  file_name_ = path_.substr(i);
}

}  // namespace base
