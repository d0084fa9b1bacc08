#include "filetransfer/destination_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <utility>

#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/error/io_result.h"
#include "filetransfer/relative_path.h"

namespace app {

std::uint32_t received_mode(std::int32_t unix_mode, std::uint32_t fallback) {
  const std::uint32_t mode = unix_mode < 0 ? fallback : static_cast<std::uint32_t>(unix_mode);
  return mode & 0777u;
}

std::int32_t create_folder_at(int base_fd, const base::string_t& name) {
  int parent_fd = -1;
  std::string leaf;
  const std::int32_t opened = open_parent_at(base_fd, name, parent_fd, leaf);
  if (opened != base::io_ok) return opened;
  std::int32_t result = base::io_ok;
  if (::mkdirat(parent_fd, leaf.c_str(), 0755) != 0) {
    result = errno == EEXIST ? base::io_already_exists : base::io_result_from_errno(errno);
  }
  ::close(parent_fd);
  return result;
}

destination_file_t::destination_file_t(std::function<std::uint64_t()> draw)
    : draw_(std::move(draw)) {}

destination_file_t::~destination_file_t() { discard(); }

std::int32_t destination_file_t::locate(int base_fd, const base::string_t& name) {
  discard();
  const std::int32_t opened = open_parent_at(base_fd, name, parent_fd_, leaf_);
  if (opened != base::io_ok) return opened;
  struct stat status {};
  const bool present = ::fstatat(parent_fd_, leaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  return present && !S_ISDIR(status.st_mode) ? base::io_already_exists : base::io_ok;
}

std::int32_t destination_file_t::create(std::uint32_t mode) {
  if (parent_fd_ < 0) return base::io_invalid_handle;
  if (fd_ >= 0) return base::io_ok;
  // A few draws in case a name of a crashed run is still there.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint64_t tag = 0;
    try {
      tag = draw_ ? draw_() : base::random_u64();
    } catch (const base::exception_t&) {
      close_all();
      return base::io_internal_error;
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016" PRIx64, tag);
    // The leaf is cut so the temporary name stays within a name's length.
    // Exclusive and not through a link: a name planted beside the target
    // (by whoever else writes that folder) never receives the peer's bytes.
    temporary_ = "." + leaf_.substr(0, 200) + suffix + ".part";
    fd_ = ::openat(parent_fd_, temporary_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777u);
    if (fd_ >= 0) {
      position_ = 0;
      return base::io_ok;
    }
    if (errno != EEXIST) break;
  }
  const std::int32_t result = base::io_result_from_errno(errno);
  // Never remove a name this file did not create.
  temporary_.clear();
  close_all();
  return result;
}

std::int32_t destination_file_t::write(const void* data, std::uint32_t size) {
  if (fd_ < 0) return base::io_invalid_handle;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd_, bytes + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return base::io_result_from_errno(errno);
    }
    if (wrote == 0) return base::io_unknown_error;
    done += static_cast<std::uint32_t>(wrote);
  }
  position_ += size;
  return base::io_ok;
}

std::int32_t destination_file_t::commit(bool replace, std::uint64_t accessed_us,
                                        std::uint64_t modified_us) {
  if (fd_ < 0) return base::io_invalid_handle;
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(accessed_us / 1000000);
  times[1].tv_sec = static_cast<time_t>(modified_us / 1000000);
  // Times are best effort: a file system without them still gets the file.
  (void)::futimens(fd_, times);
  std::int32_t result = base::io_ok;
  if (::close(fd_) != 0 && errno != EINTR) result = base::io_result_from_errno(errno);
  fd_ = -1;
  if (result == base::io_ok) {
    const unsigned flags = replace ? 0u : RENAME_NOREPLACE;
    if (::renameat2(parent_fd_, temporary_.c_str(), parent_fd_, leaf_.c_str(), flags) != 0) {
      result = errno == EEXIST ? base::io_already_exists : base::io_result_from_errno(errno);
    } else {
      temporary_.clear();
    }
  }
  discard();
  return result;
}

void destination_file_t::discard() {
  if (!temporary_.empty() && parent_fd_ >= 0) ::unlinkat(parent_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  close_all();
}

void destination_file_t::close_all() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (parent_fd_ >= 0) ::close(parent_fd_);
  parent_fd_ = -1;
  position_ = 0;
}

}  // namespace app
