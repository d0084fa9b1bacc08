#include "channels/chat/chat_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files/fd_io.h"
#include "base/logging/logger.h"
#include "base/strings/format_helpers.h"
#include "config/locations/data_locations.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("chat_log");
  return instance;
}

base::string_t header_now() {
  return base::string_t::format("\n------ %s ------\n", base::local_datetime_text().c_str());
}

// The log file, made here or opened only when it is ours: the folder may be
// one another user can write, who could plant a file to read along, or a
// hard link to a file of ours to append to. A FIFO does not block the open.
int open_own_log(const base::string_t& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  const int old = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (old < 0) return -1;
  struct stat info {};
  if (::fstat(old, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1) {
    ::close(old);
    errno = EPERM;
    return -1;
  }
  return old;
}

// Appends under an exclusive lock; the file is made owner-only even when an
// older build left it readable by others.
void append_locked(const base::string_t& path, const base::string_t& bytes) {
  const int fd = open_own_log(path);
  if (fd < 0) {
    logger().warning("can't open chat log %s (%s)", path.c_str(),
                     errno == EPERM ? "not a file of ours" : std::strerror(errno));
    return;
  }
  if (::fchmod(fd, 0600) != 0) logger().warning("can't restrict chat log %s", path.c_str());
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !base::write_all(fd, bytes.c_str(), bytes.length())) {
    logger().warning("can't write chat log %s (errno %d)", path.c_str(), errno);
  }
  ::close(fd);  // releases the lock
}

}  // namespace

base::string_t escape_chat_line(const base::string_t& text) {
  base::string_t out = text;
  out.replace_char_with_string('\\', "\\\\");
  out.replace_char_with_string('\r', "\\r");
  out.replace_char_with_string('\n', "\\n");
  return out;
}

chat_log_t::chat_log_t(config::config_provider_t* provider)
    : path_cfg_(provider, config::config_location_user, "tq.privacy.chat.path_cfg"),
      path_(provider, config::config_location_user, "tq.privacy.chat.path") {}

base::string_t chat_log_t::path(std::uint32_t peer_id) {
  const base::string_t file = base::string_t::format("%u.txt", peer_id);
  std::uint32_t cfg = 1;
  try {
    cfg = path_cfg_.get();
  } catch (const base::exception_t&) {
    // A setting that is no number was logged by the item; keep the usual place.
  }
  if (cfg == 0) return base::string_t();
  if (cfg == 2) {
    const base::string_t dir = path_.get();
    return dir.empty() ? base::string_t() : data_locations::join(dir, file);
  }
  const base::string_t data_dir = data_locations::user_data_dir();
  if (data_dir.empty()) return base::string_t();
  if (!make_dirs_for(data_dir, "chat")) {
    logger().info("can't create the chat folder in %s", data_dir.c_str());
    return base::string_t();
  }
  return data_locations::join(data_dir, "chat", file);
}

void chat_log_t::write(std::uint32_t peer_id, const base::string_t& sender,
                       const base::string_t& text) {
  const bool first = transcript_.empty();
  if (!first) transcript_ += "\n";
  base::string_t line = sender;
  line += ": ";
  line += text;
  const base::string_t file = path(peer_id);
  if (!file.empty()) {
    base::string_t bytes = first ? header_now() : base::string_t();
    bytes += escape_chat_line(sender);
    bytes += ": ";
    bytes += escape_chat_line(text);
    bytes += "\n";
    append_locked(file, bytes);
  }
  transcript_ += line;
}

}  // namespace app
