/*
 * Turns a relative name into an open parent folder and a last component, then acts on that pair
 * with the "at" system calls. The name is split and refused before any descriptor is opened. The
 * walk then closes each folder once the next is open, and removal closes the parent it was handed.
 */
#include "filetransfer/relative_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error/io_result.h"
#include "filetransfer/entries.h"

namespace app {

bool split_relative_name(const base::string_t& name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty() || has_inner_nul(name)) return false;
  const std::string text(name.c_str(), name.length());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('/', start);
    // Without a further slash `end` is npos and serves as the count, taking the rest. "a//b"
    // yields "a", then an empty part, and is refused.
    std::string part = text.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "..") {
      parts.clear();
      return false;
    }
    parts.push_back(std::move(part));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::int32_t open_parent_at(int base_fd, const base::string_t& name, int& parent_fd,
                            std::string& leaf) {
  parent_fd = -1;
  std::vector<std::string> parts;
  if (!split_relative_name(name, parts)) return base::io_invalid_path;
  // The loop closes `current` at each step, so it works on a duplicate and the caller's `base_fd`
  // stays open.
  int current = ::fcntl(base_fd, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return base::io_result_from_errno(errno);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next =
        ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Saved first, since fstatat and close may overwrite errno.
      const int error = errno;
      // A link where a folder should be is refused like a name leaving the folder.
      struct stat status {};
      const bool link = ::fstatat(current, parts[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(status.st_mode);
      ::close(current);
      return link ? base::io_invalid_path : base::io_result_from_errno(error);
    }
    ::close(current);
    current = next;
  }
  parent_fd = current;
  leaf = parts.back();
  return base::io_ok;
}

std::int32_t remove_entry_at(int base_fd, const base::string_t& name) {
  int parent_fd = -1;
  std::string leaf;
  const std::int32_t opened = open_parent_at(base_fd, name, parent_fd, leaf);
  if (opened != base::io_ok) return opened;
  std::int32_t result = base::io_ok;
  struct stat status {};
  if (::fstatat(parent_fd, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    result = base::io_result_from_errno(errno);
  } else {
    // A link to a folder is not S_ISDIR here, because the status was read without following it, so
    // the link is unlinked.
    const int flags = S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(parent_fd, leaf.c_str(), flags) != 0) {
      // POSIX allows either code for a folder that still has entries.
      result = errno == ENOTEMPTY || errno == EEXIST ? base::io_dir_not_empty
                                                     : base::io_result_from_errno(errno);
    }
  }
  ::close(parent_fd);
  return result;
}

}  // namespace app
