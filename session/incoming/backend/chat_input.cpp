#include "session/incoming/backend/chat_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace app {

chat_input_file_t::chat_input_file_t(std::string path)
    : path_(std::move(path)),
      logger_("backend"),
      cutter_([this](std::string_view line) { lines_.emplace_back(line); },
              [this] { logger_.warning("A chat input line longer than 4096 bytes was dropped"); }) {
  // Lines already there were typed for earlier sessions: a new backend
  // sending them again would replay old chat and old permission switches.
  if (!open_file()) return;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) {
    logger_.warning("The chat input %s does not seek (%s); not read", path_.c_str(),
                    std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    refused_ = true;
    return;
  }
  // A line begun before then is old too, up to its newline.
  char last = '\n';
  if (end > 0 && ::pread(fd_, &last, 1, end - 1) != 1) last = '\n';
  in_old_line_ = last != '\n';
}

chat_input_file_t::~chat_input_file_t() {
  if (fd_ >= 0) ::close(fd_);
}

bool chat_input_file_t::open_file() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;  // not written yet
    logger_.warning("The chat input %s does not open (%s); not read", path_.c_str(),
                    std::strerror(errno));
    refused_ = true;
    return false;
  }
  struct stat facts {};
  // Lines sent in this user's name come only from this user's own file.
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid() ||
      (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    logger_.warning("The chat input %s is not a file only this user writes; not read",
                    path_.c_str());
    ::close(fd);
    refused_ = true;
    return false;
  }
  fd_ = fd;
  return true;
}

std::vector<std::string> chat_input_file_t::poll() {
  if (refused_ || (fd_ < 0 && !open_file())) return {};
  char buffer[4096];
  for (std::size_t reads = 0; reads < max_bytes_per_poll / sizeof buffer; ++reads) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view text(buffer, static_cast<std::size_t>(got));
    if (in_old_line_) {
      const std::size_t newline = text.find('\n');
      if (newline == std::string_view::npos) continue;
      text.remove_prefix(newline + 1);
      in_old_line_ = false;
    }
    cutter_.feed(text);
  }
  return std::exchange(lines_, {});
}

}  // namespace app
