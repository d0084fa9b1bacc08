/*
 * Keeps a copy of the user's config beside it and uses that copy to bring back lost roster lines.
 * back_up_user_config reads both files whole and compares their roster lines: if only the backup
 * has some, they are appended to the config; otherwise the config is written over the backup. A
 * restore leaves the backup as it is, so a failed one can be tried again at the next start.
 */
#include "ui/shell/user_config_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"

namespace ui {

namespace {

base::logger_t& logger() {
  static base::logger_t log("user_config_backup");
  return log;
}

// Settings files are small; a larger one is not ours to copy.
constexpr std::size_t file_limit = 16 * 1024 * 1024;

// Gives the whole file, or nothing when it cannot be opened, is a symbolic link, fails while being
// read or exceeds the limit. An empty file gives an empty string, which callers must tell from
// nothing.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() + static_cast<std::size_t>(got) > file_limit) {
      ::close(fd);
      // Zero means the end of the file; a negative count is an error and a positive one here means
      // the limit was passed.
      return got == 0 ? std::optional<std::string>(text) : std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Written beside `path` under a temporary name and renamed over it, owner-only.
bool write_file(const std::string& path, const std::string& text) {
  // In the same directory, so the rename stays within one file system and replaces the file in one
  // step. A leftover of this name is removed first, or O_EXCL would refuse to create it.
  const std::string temporary = path + ".tmp";
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  // Synced before the rename, so the final name does not come to stand for data that has not
  // reached the disk.
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool is_roster_line(std::string_view line) {
  const std::string mark = std::string(base::key_prefix()) + ".roster.items";
  return line.rfind(mark, 0) == 0;
}

// The views point into `text`, so its owner must outlive the result. A last line without a newline
// counts too.
std::vector<std::string_view> roster_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (is_roster_line(line)) lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

backup_outcome_t back_up_user_config(const std::string& user_conf, bool installed,
                                     unsigned real_gid) {
  if (!installed || real_gid == 0) return backup_outcome_t::skipped;
  const std::string backup_path = user_conf + ".bak";
  const std::optional<std::string> config = read_file(user_conf);
  if (!config) return backup_outcome_t::skipped;
  const std::optional<std::string> backup = read_file(backup_path);
  if (roster_lines(*config).empty() && backup) {
    const std::vector<std::string_view> lost = roster_lines(*backup);
    if (!lost.empty()) {
      logger().warning("user.conf lost its address book; %zu entries come back from the backup",
                       lost.size());
      std::string restored = *config;
      // Without this a config ending in "a=1" would run together with the first restored line.
      if (!restored.empty() && restored.back() != '\n') restored += '\n';
      for (std::string_view line : lost) {
        restored.append(line);
        restored += '\n';
      }
      if (write_file(user_conf, restored)) return backup_outcome_t::restored;
      logger().error("Cannot restore the address book: %s", strerrorname_np(errno));
      return backup_outcome_t::failed;
    }
  }
  if (write_file(backup_path, *config)) return backup_outcome_t::refreshed;
  logger().error("Cannot back up user.conf: %s", strerrorname_np(errno));
  return backup_outcome_t::failed;
}

}  // namespace ui
