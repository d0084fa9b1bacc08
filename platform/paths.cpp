#include "platform/paths.h"

#include <cstdlib>

namespace platform {

std::string file_system_root() {
  const char* root = std::getenv("KORVANE_ROOT");
  if (root == nullptr) return {};
  std::string result(root);
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string system_path(std::string_view absolute) {
  std::string result = file_system_root();
  if (!absolute.empty() && absolute.front() != '/') result += '/';
  result += absolute;
  return result;
}

}  // namespace platform
