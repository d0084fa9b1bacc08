#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>

#ifndef KORVANE_ROOT_SEAM
#define KORVANE_ROOT_SEAM 0
#endif

namespace platform {

bool root_seam_enabled() { return KORVANE_ROOT_SEAM != 0; }

std::string choose_file_system_root(const char* variable, bool root_process, bool seam_enabled) {
  if (variable == nullptr || (root_process && !seam_enabled)) return {};
  std::string result(variable);
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string file_system_root() {
  return choose_file_system_root(::secure_getenv("KORVANE_ROOT"), ::geteuid() == 0,
                                 root_seam_enabled());
}

std::string system_path(std::string_view absolute) {
  std::string result = file_system_root();
  if (!absolute.empty() && absolute.front() != '/') result += '/';
  result += absolute;
  return result;
}

}  // namespace platform
