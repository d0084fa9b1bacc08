#include "filetransfer/clipboard_file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace app {
namespace {

// Deeper folders are listed as entries without their content.
constexpr int max_depth = 256;

std::int32_t last_separator(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? -1 : static_cast<std::int32_t>(at);
}

}  // namespace

void fill_clip_file_entry(clip_file_entry_t& entry, base::logger_t& log) {
  entry.size = 0;
  entry.flags = 0;
  const std::string path(entry.path.c_str());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    log.error("Cannot stat \"%s\": %s", path.c_str(), strerrorname_np(errno));
    return;
  }
  entry.size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISDIR(st.st_mode)) entry.flags |= clip_file_entry_t::flag_directory;
  const std::size_t name_at = static_cast<std::size_t>(entry.separator_index + 1);
  if (name_at < path.size() && path[name_at] == '.') entry.flags |= clip_file_entry_t::flag_hidden;
}

clipboard_file_list_t::clipboard_file_list_t(std::vector<std::string> paths)
    : paths_(std::move(paths)) {}

clipboard_file_list_t::~clipboard_file_list_t() {
  stop_.store(true);
  std::lock_guard<std::mutex> guard(start_lock_);
  if (thread_.joinable()) thread_.join();
}

void clipboard_file_list_t::start(built_t built) {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (thread_.joinable()) thread_.join();
  base::auto_acquire_t<clip_file_list_t> top(new clip_file_list_t);
  bool folders = false;
  for (const std::string& path : paths_) {
    clip_file_entry_t entry;
    entry.path = base::string_t(path.c_str());
    entry.separator_index = last_separator(path);
    fill_clip_file_entry(entry, log_);
    folders = folders || (entry.flags & clip_file_entry_t::flag_directory) != 0;
    top->value().append(entry);
  }
  if (!folders) {
    built(top);
    return;
  }
  running_.store(true);
  thread_ = std::thread([this, top, built = std::move(built)] {
    base::auto_acquire_t<clip_file_list_t> result(new clip_file_list_t);
    for (const clip_file_entry_t& item : top->value()) {
      if (stop_.load()) break;
      result->value().append(item);
      if ((item.flags & clip_file_entry_t::flag_directory) != 0) {
        walk(result->value(), item.path.c_str(), item.separator_index, 0);
      }
    }
    if (!stop_.load()) {
      log_.info("%u entries listed", result->value().size());
      built(result);
    }
    running_.store(false);
  });
}

void clipboard_file_list_t::walk(base::data::array_t<clip_file_entry_t>& out,
                                 const std::string& dir, std::int32_t separator, int depth) {
  if (depth >= max_depth) {
    log_.warning("\"%s\" is nested too deep; its content is left out", dir.c_str());
    return;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
  if (listing == nullptr) {
    log_.error("Cannot list \"%s\": %s", dir.c_str(), strerrorname_np(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  while (dirent* item = ::readdir(listing)) {
    if (stop_.load()) break;
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    if (out.size() >= max_entries) {
      log_.warning("The copied list is cut at %zu entries", max_entries);
      break;
    }
    clip_file_entry_t entry;
    const std::string path = dir + "/" + item->d_name;
    entry.path = base::string_t(path.c_str());
    entry.separator_index = separator;
    fill_clip_file_entry(entry, log_);
    // Only a real folder is entered: a link is listed as what it is.
    bool folder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(::dirfd(listing), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }
    if (!folder) entry.flags &= ~static_cast<std::uint32_t>(clip_file_entry_t::flag_directory);
    out.append(entry);
    if (folder) walk(out, path, separator, depth + 1);
  }
  ::closedir(listing);
}

base::auto_acquire_t<clip_file_list_t> clipboard_file_list_t::relative(
    const base::auto_acquire_t<clip_file_list_t>& list) {
  base::auto_acquire_t<clip_file_list_t> out(new clip_file_list_t);
  if (!list) return out;
  for (const clip_file_entry_t& entry : list->value()) {
    clip_file_entry_t sent = entry;
    sent.path = entry.path.substr(static_cast<std::uint32_t>(entry.separator_index + 1));
    out->value().append(sent);
  }
  return out;
}

}  // namespace app
