#include "app/startup/custom_build_seam.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace app {
namespace {

// A block holds settings texts; more is no block of ours.
constexpr std::size_t max_block = 64 * 1024;

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool read_block(const std::string& path, std::vector<std::uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::uint8_t chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0 || out.size() + static_cast<std::size_t>(got) > max_block) {
      ok = false;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
  }
  ::close(fd);
  return ok;
}

}  // namespace

custom_block_view_t test_custom_block() {
  static std::vector<std::uint8_t> block;
  const std::string root = platform::file_system_root();
  const char* named = ::secure_getenv("KORVANE_CUSTOM_BUILD");
  if (root.empty() || named == nullptr || *named == '\0') return {};
  const std::string real_root = real_path(root);
  const std::string file = real_path(named);
  if (real_root.empty() || file.rfind(real_root + "/", 0) != 0) return {};
  block.clear();
  if (!read_block(file, block) || block.empty()) {
    block.clear();
    return {};
  }
  return {block.data(), block.size()};
}

}  // namespace app
